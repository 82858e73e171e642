// Only the C library's own headers: the C++ ones would bring in the C++ library, which the static
// build's C library (musl) comes without, and on Windows they swap the system C library's printf
// for a copy of mingw-w64's own.
// NOLINTBEGIN(modernize-deprecated-headers)
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
// NOLINTEND(modernize-deprecated-headers)

namespace {

constexpr char frame_line[] = "-----------------------------";
constexpr char author_line[] = "Program By: Fesmolbrandukvist";
constexpr char class_line[] = "Class:1/12 No.23";
constexpr char numbered_list[] = "1.\n2.\n3.";
constexpr char closing_rule[] = "-------------------------------";

// The banner's bytes with one-byte line ends: each constant's terminating NUL stands for the line
// end that puts adds, and the closing rule has none.
constexpr size_t banner_size = (2 * sizeof frame_line) + sizeof author_line + sizeof class_line +
                               sizeof numbered_list + sizeof closing_rule - 1;

// The streams' buffers are the program's own, so that nothing is allocated and no C library
// sizes them from the file: the whole banner always leaves in one write. Twice the banner leaves
// room for CR LF line ends and for what a C library keeps of a buffer for itself (musl: 8 bytes).
char output_buffer[512];
static_assert(2 * banner_size <= sizeof output_buffer, "the banner must leave in one write");
// Room for the one diagnostic line, so that it too leaves in one write.
char error_buffer[256];

// The reason a failed stream gives, from the errno its C library left. With none set, the stream
// failed on a write that took less than it was given, which a C library does not always retry
// (msvcrt.dll never does): a retry would have met what a write that takes nothing means, a full
// disk.
#ifdef _WIN32
// msvcrt.dll's errno names few of the system's errors: for a pipe whose reader has gone, or a
// terminal whose other end has, it says EINVAL, as Wine's does where the system gave no error at
// all. Beside it msvcrt.dll keeps the system's own error (_doserrno), which tells them apart: the
// Windows error codes, by their names in winerror.h.
constexpr unsigned long error_access_denied = 5;
constexpr unsigned long error_invalid_handle = 6;
constexpr unsigned long error_handle_disk_full = 39;
constexpr unsigned long error_invalid_parameter = 87;
constexpr unsigned long error_broken_pipe = 109;
constexpr unsigned long error_disk_full = 112;
constexpr unsigned long error_no_data = 232;
constexpr unsigned long error_pipe_not_connected = 233;

int reason_for(int error)
{
    if (error != 0 && error != EINVAL) {
        return error; // msvcrt.dll named it: a full disk, a closed descriptor
    }
    switch (_doserrno) {
    case 0:
        return ENOSPC; // no system error: the short write
    case error_broken_pipe:
    case error_no_data:
    case error_pipe_not_connected:
        return EPIPE;
    case error_disk_full:
    case error_handle_disk_full:
        return ENOSPC;
    case error_access_denied:
    case error_invalid_handle:
        return EBADF;
    case error_invalid_parameter:
        return EINVAL; // a write the file takes in no such size (an eventfd's, under Wine)
    default:
        // A device that failed (ERROR_NOT_READY, ERROR_GEN_FAILURE, ERROR_IO_DEVICE), or a
        // system error of no other kind.
        return EIO;
    }
}
#else
int reason_for(int error) { return error != 0 ? error : ENOSPC; }
#endif

} // namespace

int main()
{
    // Past the file size limit a write fails with EFBIG and is reported below, rather than ending
    // the process with a core dump. SIGPIPE is left as it came: with its default, a reader gone
    // ends the program silently, as it ends any tool in a pipeline; ignored, the write fails with
    // EPIPE and is reported.
#ifdef SIGXFSZ
    (void)signal(SIGXFSZ, SIG_IGN);
#endif
    // Fully buffered wherever the output goes, a terminal included.
    (void)setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

    // A C library may mark the stream failed and leave errno as it was: what is read below is then
    // no stale reason from start-up, but none; msvcrt.dll's record of the system's error too.
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
    // Each result is left unread: a failed write marks the stream, which is looked at once, below.
    // NOLINTBEGIN(cert-err33-c)
    puts(frame_line);
    puts(author_line);
    puts(class_line);
    puts(frame_line);
    puts(numbered_list);
    printf(closing_rule); // holds no conversion directive, so it is written as it stands
    // NOLINTEND(cert-err33-c)

    // Delivered means written and closed without error: some file systems report a failed write
    // only when the file is closed.
    if (fflush(stdout) == 0 && ferror(stdout) == 0 && fclose(stdout) == 0) {
        return 0;
    }
    // One line, composed in the buffer and written in one piece, so that lines from runs sharing
    // a log never tear.
    const char* const reason = strerror(reason_for(errno));
    (void)setvbuf(stderr, error_buffer, _IOFBF, sizeof error_buffer);
    (void)fprintf(stderr, "console-banner: cannot write to standard output: %s\n", reason);
    (void)fflush(stderr);
    return EXIT_FAILURE;
}
