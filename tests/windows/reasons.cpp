// The Windows program's reasons, each as msvcrt.dll leaves its failure: for every Windows error
// code in _doserrno, with errno as msvcrt.dll sets it (EINVAL where it names no error of its
// own, or none), the reason the program gives must be the one the code means; and an errno that
// msvcrt.dll did name is the reason whatever the code. Built with the program's own source,
// whose main it renames, and run under Wine; each row is printed with its verdict.
#define main console_banner_main
#include "../../src/main.cpp"
#undef main

#include <windows.h>

namespace {

struct Row {
    const char* code_name;
    unsigned long code;
    int error;    // errno, as msvcrt.dll left it
    int expected; // the reason
};

constexpr Row rows[] = {
    {"no system error (a short write)", 0, 0, ENOSPC},
    {"ERROR_BROKEN_PIPE", ERROR_BROKEN_PIPE, EINVAL, EPIPE},
    {"ERROR_NO_DATA", ERROR_NO_DATA, EINVAL, EPIPE},
    {"ERROR_PIPE_NOT_CONNECTED", ERROR_PIPE_NOT_CONNECTED, EINVAL, EPIPE},
    {"ERROR_PIPE_NOT_CONNECTED", ERROR_PIPE_NOT_CONNECTED, 0, EPIPE},
    {"ERROR_DISK_FULL", ERROR_DISK_FULL, EINVAL, ENOSPC},
    {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL, EINVAL, ENOSPC},
    {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, EINVAL, EBADF},
    {"ERROR_INVALID_HANDLE", ERROR_INVALID_HANDLE, EINVAL, EBADF},
    {"ERROR_INVALID_PARAMETER", ERROR_INVALID_PARAMETER, EINVAL, EINVAL},
    {"ERROR_NOT_READY", ERROR_NOT_READY, EINVAL, EIO},
    {"ERROR_GEN_FAILURE", ERROR_GEN_FAILURE, EINVAL, EIO},
    {"ERROR_IO_DEVICE", ERROR_IO_DEVICE, EINVAL, EIO},
    {"ERROR_CRC", ERROR_CRC, EINVAL, EIO},
    {"ERROR_DISK_FULL, errno named", ERROR_DISK_FULL, ENOSPC, ENOSPC},
    {"ERROR_BROKEN_PIPE, errno named", ERROR_BROKEN_PIPE, EBADF, EBADF},
};

} // namespace

int main()
{
    int wrong = 0;
    for (const Row& row : rows) {
        _doserrno = row.code;
        const int given = reason_for(row.error);
        const bool right = given == row.expected;
        wrong += right ? 0 : 1;
        (void)printf("%s: %s (%lu), errno %d: \"%s\"", right ? "right" : "WRONG", row.code_name,
                     row.code, row.error, strerror(given));
        if (!right) {
            (void)printf(", where it means \"%s\"", strerror(row.expected));
        }
        (void)printf("\n");
    }
    (void)printf("%d of %d reasons wrong\n", wrong, static_cast<int>(sizeof rows / sizeof rows[0]));
    return wrong == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
