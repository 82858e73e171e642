# The native build with Debian's clang and lld in place of GCC and GNU ld.
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
