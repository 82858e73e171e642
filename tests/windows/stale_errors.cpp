// Linked beside the program's own source: before main, errno and msvcrt.dll's record of the
// system's error set, as a C library's start-up may leave them, and standard output marked
// failed, as a C library may mark a stream without setting either. The program must then say
// what its writes met, a stream failed with no error, and not the stale one.
// NOLINTBEGIN(modernize-deprecated-headers)
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
// NOLINTEND(modernize-deprecated-headers)

namespace {

bool left_stale()
{
    errno = EPIPE;
    _doserrno = 109; // ERROR_BROKEN_PIPE
    stdout->_flag |= _IOERR;
    return true;
}

// NOLINTNEXTLINE(cert-err58-cpp): set once, before main
[[maybe_unused]] const bool stale = left_stale();

} // namespace
