#include "child_process.hpp"
#include "leftovers.hpp"
#include "posix.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/prctl.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace banner_test {
namespace {

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno != EINTR) {
            fail("write");
        }
        bytes.remove_prefix(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
}

// Everything readable from a descriptor without waiting.
std::string drain(int fd)
{
    check(::fcntl(fd, F_SETFL, O_NONBLOCK), "fcntl");
    std::string bytes;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return bytes;
}

std::vector<std::string> current_environment()
{
    std::vector<std::string> entries;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic): environ is a C array
    for (char* const* entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

// Null-terminated pointer arrays over strings that outlive them.
std::vector<char*> pointers_to(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The descriptors the child is to find as 0, 1 and 2 (-1: closed), and what else it needs.
struct ChildSetup {
    std::array<int, 3> stdio{-1, -1, -1};
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* working_directory = nullptr;
    std::optional<rlim_t> file_size_limit;
    std::optional<rlim_t> data_limit;
    bool sigpipe_ignored = false;
    int error_fd = -1;
    pid_t driver = 0; // the child ends with it, however it ends
};

// Lowers one resource limit of the calling process (async-signal-safe).
bool lower_limit(int resource, rlim_t value) noexcept
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = value;
    return ::setrlimit(resource, &limit) == 0;
}

// What the child does before exec, in order; a failure reports the step that failed.
enum class ChildStep { signals, file_size_limit, data_limit, stdin, stdout, stderr, chdir, exec };

const char* name_of(ChildStep step)
{
    switch (step) {
    case ChildStep::signals:
        return "signals";
    case ChildStep::file_size_limit:
        return "file size limit";
    case ChildStep::data_limit:
        return "data limit";
    case ChildStep::stdin:
        return "stdin";
    case ChildStep::stdout:
        return "stdout";
    case ChildStep::stderr:
        return "stderr";
    case ChildStep::chdir:
        return "chdir";
    case ChildStep::exec:
        return "exec";
    }
    return "an unknown step";
}

// Runs in the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void become_child(const ChildSetup& setup) noexcept
{
    ChildStep step = ChildStep::signals;
    // The child starts as a shell would start it, whatever the driver inherited: default signal
    // dispositions and nothing blocked, unless the case ignores SIGPIPE as some parents do.
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access)
        action.sa_handler = sig == SIGPIPE && setup.sigpipe_ignored ? SIG_IGN : SIG_DFL;
        ::sigaction(sig, &action, nullptr); // SIGKILL, SIGSTOP and gaps just fail
    }
    sigset_t none{};
    sigemptyset(&none);
    bool ok = ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
    // A driver killed outright takes its child with it, where a signal it can take would have
    // it killed. One already gone by now has left the child to another parent.
    ok = ok && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == setup.driver;

    if (ok && setup.file_size_limit) {
        step = ChildStep::file_size_limit;
        ok = lower_limit(RLIMIT_FSIZE, *setup.file_size_limit);
    }
    if (ok && setup.data_limit) {
        step = ChildStep::data_limit;
        ok = lower_limit(RLIMIT_DATA, *setup.data_limit);
    }
    constexpr std::array stdio_steps{ChildStep::stdin, ChildStep::stdout, ChildStep::stderr};
    for (int target = 0; ok && target < 3; ++target) {
        step = stdio_steps.at(static_cast<std::size_t>(target));
        const int source = setup.stdio.at(static_cast<std::size_t>(target));
        if (source < 0) {
            ::close(target);
        } else if (source == target) {
            ok = ::fcntl(target, F_SETFD, 0) == 0;
        } else {
            ok = ::dup2(source, target) == target;
        }
    }
    if (ok && setup.working_directory != nullptr) {
        step = ChildStep::chdir;
        ok = ::chdir(setup.working_directory) == 0;
    }
    if (ok) {
        step = ChildStep::exec;
        ::execve(setup.path, setup.argv, setup.envp);
    }
    const std::array<int, 2> report{static_cast<int>(step), errno};
    if (::write(setup.error_fd, report.data(), sizeof report) < 0) {
        // Nothing more can be said: the driver sees the exit status 127.
    }
    ::_exit(127);
}

// A descriptor read until end of file, a terminal's hang-up (EIO) or an error.
struct Reader {
    Fd fd;
    std::string bytes;
    std::size_t reads = 0; // on a sequenced-packet socket, one a message
};

void read_some(Reader& reader)
{
    std::array<char, 65536> buffer{};
    const ssize_t n = ::read(reader.fd.get(), buffer.data(), buffer.size());
    if (n > 0) {
        reader.bytes.append(buffer.data(), static_cast<std::size_t>(n));
        ++reader.reads;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        reader.fd.reset();
    }
}

// Everything one launch needs around the child: the descriptors it is handed, the driver's
// ends of them, and where its output is to be found afterwards.
class Plumbing {
public:
    Plumbing(const Launch& launch, const std::filesystem::path& scratch)
        : output_(scratch / "stdout", launch.faulty_file),
          error_output_(scratch / "stderr", launch.faulty_file)
    {
        launch.error_output(error_output_);
        wire_input(launch);
        launch.output(output_);
        child_stdio_[1] = output_.child_end();
        child_stdio_[2] = error_output_.child_end();
        for (auto [wiring, reader] :
             {std::pair{&output_, &output_reader_}, std::pair{&error_output_, &error_reader_}}) {
            Fd driver_end = wiring->take_driver_end();
            if (driver_end.is_open()) {
                *reader = readers_.size();
                readers_.push_back(Reader{.fd = std::move(driver_end), .bytes = {}, .reads = 0});
            }
        }
    }

    [[nodiscard]] const std::array<int, 3>& child_stdio() const { return child_stdio_; }

    // Once the child has its copies, the driver's are closed.
    void forked()
    {
        stdin_child_end_.reset();
        output_.forked();
        error_output_.forked();
    }

    // Reads the child's output and error descriptors until both end or the deadline passes;
    // reaps the child, killing it at the deadline. Fills in how it ended.
    void wait_for(pid_t pid, std::chrono::steady_clock::time_point deadline, Outcome& outcome)
    {
        int status = 0;
        bool reaped = false;
        for (;;) {
            reaped = reaped || ::waitpid(pid, &status, WNOHANG) == pid;
            std::vector<pollfd> polled;
            std::vector<Reader*> polled_readers;
            for (Reader& reader : readers_) {
                if (reader.fd.is_open()) {
                    polled.push_back(pollfd{.fd = reader.fd.get(), .events = POLLIN, .revents = 0});
                    polled_readers.push_back(&reader);
                }
            }
            if (reaped && polled.empty()) {
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                if (!reaped) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                }
                outcome.timed_out = true;
                break;
            }
            // Short slices, so that the child's end is noticed while a pipe is still open.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            const int slice_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 5));
            if (::poll(polled.data(), polled.size(), slice_ms) > 0) {
                for (std::size_t i = 0; i < polled.size(); ++i) {
                    if (polled[i].revents != 0) {
                        read_some(*polled_readers[i]);
                    }
                }
            }
        }
        outcome.exited = WIFEXITED(status);
        outcome.exit_status = outcome.exited ? WEXITSTATUS(status) : -1;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    // What the child wrote and left, once it has ended.
    void collect(Outcome& outcome)
    {
        if (output_reader_) {
            Reader& reader = readers_.at(*output_reader_);
            outcome.output = std::move(reader.bytes);
            outcome.output_writes = reader.reads;
        } else if (auto file = output_.file_output()) {
            outcome.output = std::move(file->first);
            outcome.output_writes = file->second;
        }
        output_.take_down();
        if (error_reader_) {
            Reader& reader = readers_.at(*error_reader_);
            outcome.error_output = std::move(reader.bytes);
            outcome.error_writes = reader.reads;
        }
        if (stdin_keep_.is_open()) {
            outcome.stdin_left = drain(stdin_keep_.get());
        }
    }

private:
    void wire_input(const Launch& launch)
    {
        switch (launch.input) {
        case Input::closed:
            break;
        case Input::dev_null:
            stdin_child_end_ = open_file("/dev/null", O_RDONLY);
            break;
        case Input::pipe_with_data: {
            auto [reader, writer] = make_pipe();
            write_all(writer.get(), launch.input_data);
            stdin_keep_ = Fd(check(::fcntl(reader.get(), F_DUPFD_CLOEXEC, 3), "fcntl"));
            stdin_child_end_ = std::move(reader);
            break; // the writer closes here: the child finds the data, then end of file
        }
        case Input::pipe_never_eof: {
            auto [reader, writer] = make_pipe();
            stdin_child_end_ = std::move(reader);
            held_.push_back(std::move(writer));
            break;
        }
        case Input::terminal: {
            auto [master, slave] = make_terminal(false);
            stdin_child_end_ = std::move(slave);
            held_.push_back(std::move(master));
            break;
        }
        }
        child_stdio_[0] = stdin_child_end_.get();
    }

    OutputWiring output_; // first made, last unmade: a file system it mounts outlives the rest
    OutputWiring error_output_;
    std::array<int, 3> child_stdio_{-1, -1, -1};
    Fd stdin_child_end_;
    std::vector<Reader> readers_;
    std::optional<std::size_t> output_reader_;
    std::optional<std::size_t> error_reader_;
    Fd stdin_keep_;        // the driver's copy of a stdin pipe's read end, to see what is left
    std::vector<Fd> held_; // far ends of stdin, kept open and idle until the child ends
};

} // namespace

std::string how_it_ended(const Outcome& outcome)
{
    if (outcome.timed_out && !outcome.exited) {
        return "still running at the time bound, so killed";
    }
    if (outcome.timed_out) {
        return "exited with status " + std::to_string(outcome.exit_status) +
               ", but its output or error pipe stayed open until the time bound";
    }
    if (outcome.exited) {
        return "exited with status " + std::to_string(outcome.exit_status);
    }
    return "killed by signal " + std::to_string(outcome.signal) + " (" +
           ::strsignal(outcome.signal) + ")";
}

Outcome run(const std::vector<std::string>& command, const Launch& launch,
            std::chrono::milliseconds time_limit)
{
    if (command.empty()) {
        throw std::invalid_argument("no command to run");
    }
    const std::string& path = command.front();
    std::vector<std::string> arguments = command;
    arguments.insert(arguments.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> environment =
        launch.environment ? *launch.environment : current_environment();
    const std::vector<char*> argv = pointers_to(arguments);
    const std::vector<char*> envp = pointers_to(environment);

    const ScratchDirectory scratch;
    Plumbing plumbing(launch, scratch.path());
    auto [report_reader, report_writer] = make_pipe();
    const ChildSetup setup{
        .stdio = plumbing.child_stdio(),
        .path = path.c_str(),
        .argv = argv.data(),
        .envp = envp.data(),
        .working_directory =
            launch.working_directory.empty() ? nullptr : launch.working_directory.c_str(),
        .file_size_limit = launch.file_size_limit,
        .data_limit = launch.data_limit,
        .sigpipe_ignored = launch.sigpipe_ignored,
        .error_fd = report_writer.get(),
        .driver = ::getpid(),
    };

    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    const pid_t pid = check(::fork(), "fork");
    if (pid == 0) {
        become_child(setup);
    }
    remember_child(pid);
    plumbing.forked();
    report_writer.reset();

    // The report pipe closes on a successful exec; otherwise the child says what failed.
    std::array<int, 2> report{};
    ssize_t got = ::read(report_reader.get(), report.data(), sizeof report);
    while (got < 0 && errno == EINTR) {
        got = ::read(report_reader.get(), report.data(), sizeof report);
    }

    Outcome outcome;
    plumbing.wait_for(pid, deadline, outcome);
    forget_child(pid);
    if (std::cmp_equal(got, sizeof report)) {
        errno = report[1];
        fail("starting " + path + " failed at " + name_of(static_cast<ChildStep>(report[0])));
    }
    plumbing.collect(outcome);
    return outcome;
}

} // namespace banner_test
