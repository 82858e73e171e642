// Runs a command once and says on standard error how many minor page faults it took, as the
// kernel counts them for that process alone. It is started with posix_spawn, which touches no
// page of the child's before the exec, where a fork would copy some.
//   page_faults COMMAND [ARG...]

#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

int main(int argc, char** argv)
{
    if (argc < 2) {
        (void)std::fputs("usage: page_faults COMMAND [ARG...]\n", stderr);
        return 2;
    }
    pid_t pid = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic): argv is a C array
    if (posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::perror("posix_spawnp");
        return 1;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("wait4");
        return 1;
    }
    (void)std::fprintf(stderr, "%ld\n", usage.ru_minflt);
    return 0;
}
