// Linked into a known-bad program beside its own source: a program that writes the banner and
// then more, on a copy of standard output that it keeps past the program's own close of it.
// The C headers alone, as the program includes: musl gives no C++ headers.
#include <stdlib.h> // NOLINT(modernize-deprecated-headers)
#include <unistd.h>

namespace {
int copy_of_output = -1;

void write_more() { (void)write(copy_of_output, "MORE AFTER THE BANNER", 21); }

// NOLINTNEXTLINE(cert-err58-cpp): set up once, before main
[[maybe_unused]] const int registered = (copy_of_output = dup(1), atexit(write_more));
} // namespace
