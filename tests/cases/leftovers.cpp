#include "leftovers.hpp"
#include "posix.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration): unistd.h declares it only
                       // with _GNU_SOURCE

namespace banner_test {
namespace {

struct Leftovers {
    std::mutex mutex;
    std::set<pid_t> children;
    std::set<std::filesystem::path> folders;
};

Leftovers& leftovers()
{
    static Leftovers all;
    return all;
}

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and backslash as \ooo.
std::string unescaped(const std::string& field)
{
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (std::ranges::all_of(octal, [](char c) { return c >= '0' && c <= '7'; })) {
                path += static_cast<char>(std::stoi(octal, nullptr, 8));
                i += 3;
                continue;
            }
        }
        path += field[i];
    }
    return path;
}

// The mount points at or below `folder`, the deepest last.
std::vector<std::string> mounts_under(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    const std::string top = folder.string();
    while (std::getline(mountinfo, line)) {
        // ID, parent ID, major:minor, root, then the mount point.
        std::size_t start = 0;
        for (int field = 0; field < 4 && start != std::string::npos; ++field) {
            start = line.find(' ', start);
            start = start == std::string::npos ? start : start + 1;
        }
        if (start == std::string::npos) {
            continue;
        }
        const std::string point = unescaped(line.substr(start, line.find(' ', start) - start));
        if (point == top || point.starts_with(top + "/")) {
            found.push_back(point);
        }
    }
    return found;
}

// A user's FUSE mount is taken down by fusermount3; root detaches any mount itself.
void detach(const std::string& point) noexcept
{
    if (::geteuid() == 0) {
        ::umount2(point.c_str(), MNT_DETACH);
        return;
    }
    std::string program = "fusermount3";
    std::string options = "-uzq";
    std::string where = point;
    std::array<char*, 4> argv{program.data(), options.data(), where.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
        ::waitpid(pid, nullptr, 0);
    }
}

void take_away(const std::filesystem::path& folder) noexcept
{
    detach_mounts_under(folder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A signal's number, passed from its handler to the thread that acts on it.
int signal_pipe_writer = -1;

void on_signal(int sig)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(sig);
    (void)::write(signal_pipe_writer, &byte, 1);
    errno = saved;
}

[[noreturn]] void end_by(int sig)
{
    {
        Leftovers& all = leftovers();
        const std::scoped_lock lock(all.mutex);
        for (const pid_t child : all.children) {
            ::kill(child, SIGKILL);
        }
        for (const pid_t child : all.children) {
            ::waitpid(child, nullptr, 0);
        }
        for (const auto& folder : all.folders) {
            take_away(folder);
        }
        // Held until the end, so that nothing new is made once the folders have gone.
        (void)std::signal(sig, SIG_DFL);
        sigset_t only{};
        sigemptyset(&only);
        sigaddset(&only, sig);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::kill(::getpid(), sig);
        // Ends here, as the signal is delivered; should it not be, the status says which it was.
        ::_exit(128 + sig);
    }
}

} // namespace

void remember_child(pid_t pid)
{
    const std::scoped_lock lock(leftovers().mutex);
    leftovers().children.insert(pid);
}

void forget_child(pid_t pid)
{
    const std::scoped_lock lock(leftovers().mutex);
    leftovers().children.erase(pid);
}

void remember_folder(const std::filesystem::path& folder)
{
    const std::scoped_lock lock(leftovers().mutex);
    leftovers().folders.insert(folder);
}

void forget_folder(const std::filesystem::path& folder)
{
    const std::scoped_lock lock(leftovers().mutex);
    leftovers().folders.erase(folder);
}

void detach_mounts_under(const std::filesystem::path& folder) noexcept
{
    try {
        std::vector<std::string> points = mounts_under(folder);
        std::ranges::reverse(points);
        for (const std::string& point : points) {
            detach(point);
        }
    } catch (...) { // NOLINT(bugprone-empty-catch): what cannot be read cannot be detached
    }
}

void take_leftovers_away_on_signals()
{
    std::array<int, 2> ends{};
    check(::pipe2(ends.data(), O_CLOEXEC), "pipe2");
    signal_pipe_writer = ends[1];
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old{};
        ::sigaction(sig, nullptr, &old);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access)
        if (old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action{};
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        action.sa_handler = on_signal; // NOLINT(cppcoreguidelines-pro-type-union-access)
        check(::sigaction(sig, &action, nullptr), "sigaction");
    }
    std::thread([reader = ends[0]] {
        unsigned char sig = 0;
        while (::read(reader, &sig, 1) < 0 && errno == EINTR) {
        }
        end_by(sig);
    }).detach();
}

void sweep_leftovers()
{
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    for (const auto& entry : std::filesystem::directory_iterator(temporary, error)) {
        const std::filesystem::path& folder = entry.path();
        if (!folder.filename().string().starts_with(scratch_prefix) || !entry.is_directory(error) ||
            entry.is_symlink(error)) {
            continue;
        }
        const Fd owner(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Another user's, which root could open and lock too, is theirs to take away; so is one
        // locked by a live driver.
        struct stat made{};
        if (!owner.is_open() || ::fstat(owner.get(), &made) != 0 || made.st_uid != ::geteuid() ||
            ::flock(owner.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        take_away(folder);
    }
}

} // namespace banner_test
