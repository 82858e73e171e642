# The native build with Debian's clang and lld in place of GCC and GNU ld, of the LLVM that
# scripts/debian-releases gives this Debian release (cmake/Llvm.cmake), so that its warnings are
# the same on every tree of it. A tree made with another compiler is made again rather than kept.
include(${CMAKE_CURRENT_LIST_DIR}/Llvm.cmake)
set(CMAKE_CXX_COMPILER clang++-${CONSOLE_BANNER_LLVM})
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld-${CONSOLE_BANNER_LLVM})
