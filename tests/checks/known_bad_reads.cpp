// Linked into a known-bad program beside its own source: a program that reads its environment
// before main, as the program must not.
// The C header alone, as the program includes: musl gives no C++ headers.
#include <stdlib.h> // NOLINT(modernize-deprecated-headers)

namespace {
// NOLINTNEXTLINE(concurrency-mt-unsafe,cert-err58-cpp): read once, before any thread
[[maybe_unused]] const char* const home = getenv("HOME");
} // namespace
