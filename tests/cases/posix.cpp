#include "posix.hpp"
#include "leftovers.hpp"

#include <array>
#include <cerrno>
#include <cstdlib> // NOLINT(misc-include-cleaner): posix_openpt; clang-tidy 21 takes it for <stdlib.h>'s
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace banner_test {

void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

int check(int result, const char* what)
{
    if (result < 0) {
        fail(what);
    }
    return result;
}

void Fd::reset()
{
    // Every constructor sets fd_; the analyzer loses track of it in a structured binding.
    // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::pair<Fd, Fd> make_pipe()
{
    std::array<int, 2> ends{};
    check(::pipe2(ends.data(), O_CLOEXEC), "pipe2");
    return {Fd(ends[0]), Fd(ends[1])};
}

std::pair<Fd, Fd> make_socket_pair(int type)
{
    std::array<int, 2> ends{};
    check(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends.data()), "socketpair");
    return {Fd(ends[0]), Fd(ends[1])};
}

std::pair<Fd, Fd> make_terminal(bool raw)
{
    Fd master(check(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), "posix_openpt"));
    check(::grantpt(master.get()), "grantpt");
    check(::unlockpt(master.get()), "unlockpt");
    std::array<char, 128> name{};
    if (::ptsname_r(master.get(), name.data(), name.size()) != 0) {
        fail("ptsname_r");
    }
    Fd slave = open_file(name.data(), O_RDWR | O_NOCTTY);
    if (raw) {
        termios mode{};
        check(::tcgetattr(slave.get(), &mode), "tcgetattr");
        ::cfmakeraw(&mode);
        check(::tcsetattr(slave.get(), TCSANOW, &mode), "tcsetattr");
    }
    return {std::move(master), std::move(slave)};
}

Fd open_file(const std::filesystem::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("open " + path.string());
    }
    return Fd(fd);
}

std::optional<std::string> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScratchDirectory::ScratchDirectory()
{
    // Locked for as long as it lives, so that no other driver takes it for a dead one's. One
    // taken away between its making and its lock (by a driver that saw it unlocked) is gone by
    // the time it is opened, or by the time the lock is had, and another is made.
    for (;;) {
        std::string pattern =
            std::filesystem::temp_directory_path() / (std::string(scratch_prefix) + "XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("mkdtemp");
        }
        const int opened = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0 && errno == ENOENT) {
            continue;
        }
        lock_ = Fd(check(opened, "open"));
        check(::flock(lock_.get(), LOCK_EX), "flock");
        struct stat status{};
        check(::fstat(lock_.get(), &status), "fstat");
        if (status.st_nlink > 0) {
            path_ = pattern;
            break;
        }
    }
    remember_folder(path_);
}

ScratchDirectory::~ScratchDirectory()
{
    forget_folder(path_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace banner_test
