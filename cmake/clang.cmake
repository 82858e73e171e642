# The native build with Debian's clang and lld of LLVM 19 (clang-19, lld-19) in place of GCC and
# GNU ld: the one LLVM that Debian 12 and Debian 13 both carry, so that its warnings are the same
# on both. The compiler, clang++-19, is the clang preset's cache variable, so that a tree made
# with another compiler is made again rather than kept.
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld-19)
