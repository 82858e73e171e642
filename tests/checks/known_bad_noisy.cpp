// Linked into a known-bad program beside its own source: a program that writes the banner and,
// before it, a word on standard error, which a delivered banner never comes with.
// The C headers alone, as the program includes: musl gives no C++ headers.
#include <unistd.h>

namespace {
// NOLINTNEXTLINE(cert-err58-cpp): written once, before main
[[maybe_unused]] const ssize_t said = write(2, "A WORD ON STANDARD ERROR\n", 25);
} // namespace
