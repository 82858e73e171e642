#pragma once

// What the driver builds on: descriptors that close themselves, pipes, sockets, terminals, files
// and scratch folders. Each call that fails throws std::runtime_error, naming what failed.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace banner_test {

[[noreturn]] void fail(const std::string& what); // what, with errno's text
int check(int result, const char* what);         // result, unless it is negative

// A file descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool is_open() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

std::pair<Fd, Fd> make_pipe();                // the read end, then the write end
std::pair<Fd, Fd> make_socket_pair(int type); // a connected pair of local sockets of `type`

// A pseudo-terminal: its master (the driver's end) and its slave (the child's). In raw mode the
// terminal adds and translates nothing.
std::pair<Fd, Fd> make_terminal(bool raw);

// `path` opened with `flags`, close-on-exec; a file it creates is the owner's alone.
Fd open_file(const std::filesystem::path& path, int flags);

// A file's whole contents, or nothing where it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// A new folder in the temporary directory, removed with all it holds when this ends, or when the
// driver ends by a signal, or else by the next driver to start (leftovers.hpp).
class ScratchDirectory {
public:
    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ScratchDirectory(ScratchDirectory&&) = delete;
    ScratchDirectory& operator=(ScratchDirectory&&) = delete;
    ~ScratchDirectory();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    Fd lock_;
};

} // namespace banner_test
