// Only the C library's own headers: the C++ ones would bring in the C++ library, which the static
// build's C library (musl) comes without, and on Windows they swap the system C library's printf
// for a copy of mingw-w64's own.
// NOLINTBEGIN(modernize-deprecated-headers)
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
// NOLINTEND(modernize-deprecated-headers)

namespace {

constexpr char frame_line[] = "-----------------------------";
constexpr char author_line[] = "Program By: Fesmolbrandukvist";
constexpr char class_line[] = "Class:1/12 No.23";
constexpr char numbered_list[] = "1.\n2.\n3.";
constexpr char closing_rule[] = "-------------------------------";

} // namespace

int main()
{
    // A pipe or socket whose reader has gone, or the file size limit, would otherwise end the
    // process by signal; ignored, those writes fail with EPIPE or EFBIG like any other lost
    // output, and are reported below.
#ifdef SIGPIPE
    (void)signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    (void)signal(SIGXFSZ, SIG_IGN);
#endif
    // Fully buffered wherever the output goes, a terminal included, so that the whole banner
    // leaves in one write: no reader sees it in pieces, and runs sharing a file never interleave.
    (void)setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);

    // Each result is left unread: a failed write marks the stream, which is looked at once, below.
    // NOLINTBEGIN(cert-err33-c)
    puts(frame_line);
    puts(author_line);
    puts(class_line);
    puts(frame_line);
    puts(numbered_list);
    printf(closing_rule); // holds no conversion directive, so it is written as it stands
    // NOLINTEND(cert-err33-c)

    // The banner must have reached standard output whole; if it did not, say so, and fail.
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
        perror("console-banner: cannot write to standard output");
        return EXIT_FAILURE;
    }
    return 0;
}
