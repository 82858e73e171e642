#include <csignal>
#include <cstdio>

namespace {

constexpr char frame_line[] = "-----------------------------";
constexpr char author_line[] = "Program By: Fesmolbrandukvist";
constexpr char class_line[] = "Class:1/12 No.23";
constexpr char numbered_list[] = "1.\n2.\n3.";
constexpr char closing_rule[] = "-------------------------------";

} // namespace

int main()
{
    // The exit status is 0 whatever becomes of the output. Writing to a pipe or socket whose
    // reader has gone, or past the file size limit, would otherwise end the process by signal;
    // ignored, those writes fail with EPIPE or EFBIG and the text is lost quietly instead.
#ifdef SIGPIPE
    (void)std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    (void)std::signal(SIGXFSZ, SIG_IGN);
#endif

    // Write results are deliberately not checked: there is nothing to report a failure to.
    // NOLINTBEGIN(cert-err33-c)
    std::puts(frame_line);
    std::puts(author_line);
    std::puts(class_line);
    std::puts(frame_line);
    std::puts(numbered_list);
    std::printf(closing_rule); // holds no conversion directive, so it is written as it stands
    // NOLINTEND(cert-err33-c)
    return 0;
}
