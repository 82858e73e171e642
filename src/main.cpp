#include <csignal>
#include <cstdio>
#include <cstdlib>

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
    (void)std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    (void)std::signal(SIGXFSZ, SIG_IGN);
#endif

    // Each result is left unread: a failed write marks the stream, which is looked at once, below.
    // NOLINTBEGIN(cert-err33-c)
    std::puts(frame_line);
    std::puts(author_line);
    std::puts(class_line);
    std::puts(frame_line);
    std::puts(numbered_list);
    std::printf(closing_rule); // holds no conversion directive, so it is written as it stands
    // NOLINTEND(cert-err33-c)

    // The banner must have reached standard output whole; if it did not, say so, and fail.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::perror("console-banner: cannot write to standard output");
        return EXIT_FAILURE;
    }
    return 0;
}
