// Linked into a known-bad program beside its own source: a program that imports a third DLL,
// user32.dll, before main, as the program must not.
#include <windows.h>

namespace {
// NOLINTNEXTLINE(cert-err58-cpp): called once, before main
[[maybe_unused]] const bool beeped = MessageBeep(MB_OK) != 0;
} // namespace
