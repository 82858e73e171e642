/*
 * Runs one command in a child process under chosen conditions and records how it ended and what it
 * wrote. run() builds the argument arrays, a scratch folder and a Plumbing, which opens the
 * descriptors for both sides, and only then forks, because the child may not allocate memory. The
 * child rearranges its descriptors and limits in become_child and execs; a close-on-exec report
 * pipe tells the driver whether that worked. The driver then drops its copies of the child's
 * descriptors, reads output until everything has ended or the deadline passes, and lastly collects
 * files, counts and unread input. Descriptors, folder and mount are released by destructors, so
 * the order in which they are declared matters.
 */
#include "child_process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace banner_test {
namespace {

// A file descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is left at -1, so that just one object closes the descriptor.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        // Without this test a self-move would close the descriptor and then keep nothing.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    // Two owners would close the same number twice, and the second close could hit an unrelated
    // descriptor that had been given that number since.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool is_open() const { return fd_ >= 0; }
    void reset()
    {
        // Every constructor sets fd_; the analyzer loses track of it in a structured binding.
        // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
        if (fd_ >= 0) {
            ::close(fd_);
            // Marks the object empty, so that the destructor or a second reset() does nothing.
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

// Reads errno as it stands, so it has to be called before anything else can change it.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Hands a non-negative result through, so that a system call can be wrapped where its descriptor
// or process id is used. It suits calls that return a negative number and set errno on failure,
// not those that return an error number.
int check(int result, const char* what)
{
    if (result < 0) {
        fail(what);
    }
    return result;
}

// Read end first, write end second. Close-on-exec keeps both out of the exec'd program unless
// become_child puts one on 0, 1 or 2.
std::pair<Fd, Fd> make_pipe()
{
    std::array<int, 2> ends{};
    check(::pipe2(ends.data(), O_CLOEXEC), "pipe2");
    return {Fd(ends[0]), Fd(ends[1])};
}

// A connected pair of local sockets of `type`.
std::pair<Fd, Fd> make_socket_pair(int type)
{
    std::array<int, 2> ends{};
    check(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends.data()), "socketpair");
    return {Fd(ends[0]), Fd(ends[1])};
}

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno != EINTR) {
            fail("write");
        }
        // A short write drops just the bytes taken and the loop goes on with the rest: of 10 bytes
        // with 4 taken, 6 remain. An interrupted write has n = -1, drops nothing and is tried
        // again.
        bytes.remove_prefix(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
}

// Everything readable from a descriptor without waiting.
std::string drain(int fd)
{
    // Non-blocking, so that an empty pipe whose write end some process still holds ends the loop
    // instead of hanging it. The flag belongs to the open file description and so also affects
    // duplicates of the descriptor.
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

// A file that cannot be opened reads as an empty string; no error is raised.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A pseudo-terminal: its master (the driver's end) and its slave (the child's). In raw mode the
// terminal adds and translates nothing.
std::pair<Fd, Fd> make_terminal(bool raw)
{
    Fd master(check(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), "posix_openpt"));
    check(::grantpt(master.get()), "grantpt");
    check(::unlockpt(master.get()), "unlockpt");
    std::array<char, 128> name{};
    // ptsname_r reports failure as a non-zero value that may be positive, which check() would let
    // through.
    if (::ptsname_r(master.get(), name.data(), name.size()) != 0) {
        fail("ptsname_r");
    }
    // O_NOCTTY keeps the terminal from becoming the driver's controlling terminal.
    Fd slave(check(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC), "open pty"));
    if (raw) {
        termios mode{};
        check(::tcgetattr(slave.get(), &mode), "tcgetattr");
        ::cfmakeraw(&mode);
        // Set through the slave before the child exists, so that its first byte is already
        // untranslated: a "\n" arrives as "\n", not as "\r\n".
        check(::tcsetattr(slave.get(), TCSANOW, &mode), "tcsetattr");
    }
    return {std::move(master), std::move(slave)};
}

std::vector<std::string> current_environment()
{
    std::vector<std::string> entries;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic): environ is a C array
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

// Null-terminated pointer arrays over strings that outlive them.
std::vector<char*> pointers_to(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    // One place more than there are strings, for the null pointer that execve needs at the end.
    // The strings must not be changed or moved while the pointers are in use.
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The descriptors the child is to find as 0, 1 and 2 (-1: closed), and what else it needs.
struct ChildSetup {
    // Plain numbers, not owners: the descriptors have to stay open in the driver until the fork.
    std::array<int, 3> stdio{-1, -1, -1};
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* working_directory = nullptr;
    std::optional<rlim_t> file_size_limit;
    std::optional<rlim_t> data_limit;
    bool sigpipe_ignored = false;
    // Write end of the report pipe. It is close-on-exec, so a successful exec closes it without a
    // word.
    int error_fd = -1;
};

// Lowers one resource limit of the calling process (async-signal-safe).
bool lower_limit(int resource, rlim_t value) noexcept
{
    // The current limits are read first so that the hard limit is passed back unchanged. A value
    // above the hard limit makes setrlimit fail.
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
    // Reached only by a value outside the enumeration, which the cast from the reported integer in
    // run() does not rule out.
    return "an unknown step";
}

// Runs in the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void become_child(const ChildSetup& setup) noexcept
{
    // Set before each group of calls that can fail, so that the report names the right one. Once
    // ok is false every later step is skipped, which also leaves errno as the failing call set it.
    ChildStep step = ChildStep::signals;
    // The child starts as a shell would start it, whatever the driver inherited: default signal
    // dispositions and nothing blocked, unless the case ignores SIGPIPE as some parents do.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // An ignored signal stays ignored across exec, so each disposition has to be put back by hand.
    for (int sig = 1; sig < NSIG; ++sig) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access)
        action.sa_handler = sig == SIGPIPE && setup.sigpipe_ignored ? SIG_IGN : SIG_DFL;
        ::sigaction(sig, &action, nullptr); // SIGKILL, SIGSTOP and gaps just fail
    }
    sigset_t none{};
    sigemptyset(&none);
    // The mask also survives exec; a signal the driver had blocked would stay blocked in the
    // program.
    bool ok = ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0;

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
        // A negative source means the program is to find this descriptor closed. The result of
        // close is not looked at, since one that was closed already is just as good.
        if (source < 0) {
            ::close(target);
        } else if (source == target) {
            // dup2 onto the same number does nothing and would leave close-on-exec set, so that
            // the program would find the descriptor closed. The flag is cleared by hand here; in
            // the other branch dup2 makes a copy without it.
            ok = ::fcntl(target, F_SETFD, 0) == 0;
        } else {
            ok = ::dup2(source, target) == target;
        }
    }
    // This comes before exec, so a relative program path is resolved from the new working
    // directory, not from the driver's.
    if (ok && setup.working_directory != nullptr) {
        step = ChildStep::chdir;
        ok = ::chdir(setup.working_directory) == 0;
    }
    if (ok) {
        step = ChildStep::exec;
        ::execve(setup.path, setup.argv, setup.envp);
    }
    // Two integers, the step and the error number. A program that does not exist gives 7, the
    // position of exec in ChildStep, and ENOENT; run() turns them into "failed at exec" and the
    // system's text for the error.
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

// Makes one read, so that a descriptor poll has just reported is not waited on a second time.
// Closing the descriptor is how the end is marked: wait_for passes over closed readers.
void read_some(Reader& reader)
{
    std::array<char, 65536> buffer{};
    const ssize_t n = ::read(reader.fd.get(), buffer.data(), buffer.size());
    // An interrupted read or one with nothing to take leaves the reader open for the next round. A
    // terminal master whose slave has closed gives EIO on Linux, which counts as its end.
    if (n > 0) {
        reader.bytes.append(buffer.data(), static_cast<std::size_t>(n));
        ++reader.reads;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        reader.fd.reset();
    }
}

class ScratchDirectory {
public:
    ScratchDirectory()
    {
        // mkdtemp overwrites the six X characters in place, so the name has to be in a string that
        // can be written to.
        std::string pattern = std::filesystem::temp_directory_path() / "banner-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("mkdtemp");
        }
        path_ = pattern;
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ScratchDirectory(ScratchDirectory&&) = delete;
    ScratchDirectory& operator=(ScratchDirectory&&) = delete;
    ~ScratchDirectory()
    {
        // The overload that takes an error code is used because an exception must not leave a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The fault-injecting file system, mounted on a folder of its own for one launch and unmounted
// when this ends.
class FaultyMount {
public:
    // Returns only once the mount is in place, so that a file opened next lands on the mounted
    // file system and not in the plain folder beneath it.
    FaultyMount(const std::string& program, std::filesystem::path folder)
        : folder_(make_folder(std::move(folder))), unmounted_device_(device_of(folder_)),
          pid_(start(program, folder_))
    {
        // Mounted once the folder is on another device.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (device_of(folder_) == unmounted_device_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The process has been reaped, so its id may be given to another one and must not
                // be signalled later.
                pid_ = -1;
                throw std::runtime_error(program + " did not mount on " + folder_.string());
            }
            if (std::chrono::steady_clock::now() > deadline) {
                // An exception from a constructor means the destructor will not run, so the
                // process is ended here first.
                stop();
                throw std::runtime_error(program + " took over 10 s to mount");
            }
            ::usleep(1000);
        }
    }
    FaultyMount(const FaultyMount&) = delete;
    FaultyMount& operator=(const FaultyMount&) = delete;
    FaultyMount(FaultyMount&&) = delete;
    FaultyMount& operator=(FaultyMount&&) = delete;
    ~FaultyMount() { stop(); }

    [[nodiscard]] std::filesystem::path file(const std::string& name) const
    {
        return folder_ / name;
    }

    // How many writes the file took, as the file system counted them.
    [[nodiscard]] std::size_t writes_to(const std::string& name) const
    {
        // For a file "out" this reads "out.writes" beside it, through the mount, so the file
        // system must still be running. Text that does not start with a number makes stoul throw.
        return std::stoul(read_file(folder_ / (name + ".writes")));
    }

private:
    // The file system unmounts itself and ends on SIGTERM; one that does not is killed.
    void stop() noexcept
    {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        // Looks about once a millisecond, so the process has some 5 s to end by itself. The killed
        // one is then waited for, and its mount is detached lazily, which works even while
        // something is still using it.
        for (int waited_ms = 0; ::waitpid(pid_, nullptr, WNOHANG) != pid_; ++waited_ms) {
            if (waited_ms == 5000) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                ::umount2(folder_.c_str(), MNT_DETACH);
                break;
            }
            ::usleep(1000);
        }
        // Makes a second stop() harmless.
        pid_ = -1;
    }

    static std::filesystem::path make_folder(std::filesystem::path folder)
    {
        std::filesystem::create_directory(folder);
        return folder;
    }

    // Starts the file system in the foreground, on one thread, mounted on `folder`.
    static pid_t start(std::string program, const std::filesystem::path& folder)
    {
        // Local copies, since execv takes pointers to writable characters.
        std::string folder_name = folder.string();
        std::array<std::string, 2> options{"-f", "-s"};
        std::array<char*, 5> argv{program.data(), options[0].data(), options[1].data(),
                                  folder_name.data(), nullptr};
        // With "-f" the process stays the driver's direct child under this id, which is what lets
        // waitpid and kill work on it. If exec fails it ends with 127, and the constructor sees
        // that it ended without mounting.
        const pid_t pid = check(::fork(), "fork");
        if (pid == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // stat on a mount point describes the root of what is mounted there, so the device number
    // changes when the mount appears.
    static dev_t device_of(const std::filesystem::path& path)
    {
        struct stat status {};
        check(::stat(path.c_str(), &status), "stat");
        return status.st_dev;
    }

    // These three are initialised in the order declared here, and that order is needed: the folder
    // must exist before its device is read, and the device must be read before the file system
    // starts.
    std::filesystem::path folder_;
    dev_t unmounted_device_;
    pid_t pid_;
};

// Everything one launch needs around the child: the descriptors it is handed, the driver's
// ends of them, and where its output is to be found afterwards.
class Plumbing {
public:
    Plumbing(const Launch& launch, const std::filesystem::path& scratch)
        : scratch_(scratch), output_file_(scratch / "stdout")
    {
        // Each of these calls fills in its own places of child_stdio_. One that adds nothing
        // leaves -1 there, which become_child takes as closed.
        wire_error_output(launch.error_output);
        wire_input(launch);
        wire_output(launch);
    }

    [[nodiscard]] const std::array<int, 3>& child_stdio() const { return child_stdio_; }

    // Once the child has its copies, the driver's are closed.
    void forked() { child_ends_.clear(); }

    // Reads the child's output and error pipes until both end or the deadline passes; reaps
    // the child, killing it at the deadline. Fills in how it ended.
    void wait_for(pid_t pid, std::chrono::steady_clock::time_point deadline, Outcome& outcome)
    {
        int status = 0;
        bool reaped = false;
        for (;;) {
            // Once the child is reaped, waitpid is not called again and the kill below is skipped,
            // because the process id may by then belong to another process.
            reaped = reaped || ::waitpid(pid, &status, WNOHANG) == pid;
            std::vector<pollfd> polled;
            std::vector<Reader*> polled_readers;
            for (Reader& reader : readers_) {
                if (reader.fd.is_open()) {
                    polled.push_back(pollfd{reader.fd.get(), POLLIN, 0});
                    // The pointers stay good because nothing is added to readers_ after
                    // construction.
                    polled_readers.push_back(&reader);
                }
            }
            // Both are needed: a pipe can hold unread output after the child has ended, and a
            // child can close its output and run on.
            if (reaped && polled.empty()) {
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                if (!reaped) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                }
                // Also set when the child has ended but another process still holds a pipe open;
                // how_it_ended tells that apart by the exit status.
                outcome.timed_out = true;
                break;
            }
            // Short slices, so that the child's end is noticed while a pipe is still open.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            // Rounded up so that a remainder under 1 ms does not become a zero timeout and a busy
            // loop: 2.3 ms left waits 3 ms, 40 ms left waits 5 ms. With no descriptors left, poll
            // is simply a sleep until the next waitpid.
            const int slice_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 5));
            if (::poll(polled.data(), polled.size(), slice_ms) > 0) {
                for (std::size_t i = 0; i < polled.size(); ++i) {
                    // Tests for any event, not just POLLIN, because a hang-up or an error may come
                    // alone and the read is what closes the reader.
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
    void collect(const Launch& launch, Outcome& outcome)
    {
        if (error_reader_) {
            Reader& reader = readers_.at(*error_reader_);
            outcome.error_output = std::move(reader.bytes);
            outcome.error_writes = reader.reads;
        }
        if (output_reader_) {
            Reader& reader = readers_.at(*output_reader_);
            outcome.output = std::move(reader.bytes);
            outcome.output_writes = reader.reads;
        } else if (launch.output == Output::regular_file) {
            outcome.output = read_file(output_file_);
        } else if (launch.output == Output::faulty_file) {
            // Read through the mount, which lasts as long as this object does.
            outcome.output = read_file(mount_->file(launch.faulty_file.name));
            outcome.output_writes = mount_->writes_to(launch.faulty_file.name);
        }
        if (stdin_keep_.is_open()) {
            outcome.stdin_left = drain(stdin_keep_.get());
        }
    }

private:
    void give_child(int target, Fd fd)
    {
        // The number is noted before ownership moves into child_ends_; it stays valid until
        // forked() closes it.
        child_stdio_.at(static_cast<std::size_t>(target)) = fd.get();
        child_ends_.push_back(std::move(fd));
    }

    // Remembers the reader's index, not its address, since readers_ may move its elements as it
    // grows. With both outputs on pipes, standard error is wired first and gets 0, standard output
    // gets 1.
    void read_child(int target, Fd driver_end, Fd child_end)
    {
        give_child(target, std::move(child_end));
        (target == 1 ? output_reader_ : error_reader_) = readers_.size();
        readers_.push_back(Reader{std::move(driver_end), {}, 0});
    }

    void wire_error_output(ErrorOutput error_output)
    {
        switch (error_output) {
        case ErrorOutput::pipe: {
            auto [reader, writer] = make_pipe();
            read_child(2, std::move(reader), std::move(writer));
            break;
        }
        case ErrorOutput::closed:
            break;
        case ErrorOutput::message_socket: {
            auto [ours, theirs] = make_socket_pair(SOCK_SEQPACKET);
            read_child(2, std::move(ours), std::move(theirs));
            break;
        }
        }
    }

    void wire_input(const Launch& launch)
    {
        switch (launch.input) {
        case Input::closed:
            break;
        case Input::dev_null:
            give_child(0, Fd(check(::open("/dev/null", O_RDONLY | O_CLOEXEC), "open /dev/null")));
            break;
        case Input::pipe_with_data: {
            auto [reader, writer] = make_pipe();
            // Written before there is a child to read it, so the data has to fit into the pipe's
            // buffer; more than that would block here for good.
            write_all(writer.get(), launch.input_data);
            // A second descriptor for the same pipe, so that bytes the child leaves unread can be
            // drained later. The 3 asks for a number of at least 3, clear of the standard ones.
            stdin_keep_ = Fd(check(::fcntl(reader.get(), F_DUPFD_CLOEXEC, 3), "fcntl"));
            give_child(0, std::move(reader));
            break; // the writer closes here: the child finds the data, then end of file
        }
        case Input::pipe_never_eof: {
            auto [reader, writer] = make_pipe();
            give_child(0, std::move(reader));
            // Holding the write end means that a child reading its input waits instead of meeting
            // end of file.
            held_.push_back(std::move(writer));
            break;
        }
        case Input::terminal: {
            auto [master, slave] = make_terminal(false);
            give_child(0, std::move(slave));
            // Closing the master would hang up the terminal the child has as its input.
            held_.push_back(std::move(master));
            break;
        }
        }
    }

    void wire_output(const Launch& launch)
    {
        switch (launch.output) {
        case Output::pipe: {
            auto [reader, writer] = make_pipe();
            read_child(1, std::move(reader), std::move(writer));
            break;
        }
        case Output::regular_file:
            give_child(1, Fd(check(::open(output_file_.c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600),
                                   "open output file")));
            break;
        case Output::terminal: {
            auto [master, slave] = make_terminal(true);
            read_child(1, std::move(master), std::move(slave));
            break;
        }
        case Output::read_only_file: {
            // Creates the file and closes it at the end of this case. The child gets a second,
            // read-only descriptor, so its writes fail though the file itself may be written.
            const Fd created(
                check(::open(output_file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600),
                      "create output file"));
            give_child(1, Fd(check(::open(output_file_.c_str(), O_RDONLY | O_CLOEXEC),
                                   "open output file")));
            break;
        }
        case Output::closed:
            break;
        case Output::dev_full:
            give_child(1, Fd(check(::open("/dev/full", O_WRONLY | O_CLOEXEC), "open /dev/full")));
            break;
        case Output::pipe_reader_gone:
            give_child(1, std::move(make_pipe().second)); // the reader closes at once
            break;
        case Output::message_socket: {
            auto [ours, theirs] = make_socket_pair(SOCK_SEQPACKET);
            read_child(1, std::move(ours), std::move(theirs));
            break;
        }
        case Output::socket_peer_gone:
            give_child(1, std::move(make_socket_pair(SOCK_STREAM).second)); // the peer closes
            break;
        case Output::full_pipe: {
            auto [reader, writer] = make_pipe();
            // The child's descriptor shares this flag, so its write to the full pipe fails with
            // EAGAIN instead of blocking.
            check(::fcntl(writer.get(), F_SETFL, O_NONBLOCK), "fcntl");
            const std::array<char, 4096> filler{};
            // Writes until the pipe takes no more. With Linux's usual capacity of 65536 bytes, 16
            // blocks of 4096 fit and the next one fails.
            while (::write(writer.get(), filler.data(), filler.size()) > 0) {
            }
            if (errno != EAGAIN) {
                fail("filling a pipe");
            }
            give_child(1, std::move(writer));
            // With the read end closed the child's write would meet EPIPE, a different failure
            // from a full pipe.
            held_.push_back(std::move(reader));
            break;
        }
        case Output::faulty_file:
            // The mount has to be up before the file is opened on it in the next statement.
            mount_.emplace(launch.faulty_file.file_system, scratch_ / "mount");
            give_child(1, Fd(check(::open(mount_->file(launch.faulty_file.name).c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600),
                                   "open a file on the faulty file system")));
            break;
        }
    }

    std::optional<FaultyMount> mount_; // first made, last unmade: after every descriptor on it
    std::filesystem::path scratch_;
    std::filesystem::path output_file_;
    std::array<int, 3> child_stdio_{-1, -1, -1};
    std::vector<Fd> child_ends_;
    std::vector<Reader> readers_;
    std::optional<std::size_t> output_reader_;
    std::optional<std::size_t> error_reader_;
    Fd stdin_keep_;        // the driver's copy of a stdin pipe's read end, to see what is left
    std::vector<Fd> held_; // far ends of stdin or stdout, kept open and idle until the child ends
};

} // namespace

std::string how_it_ended(const Outcome& outcome)
{
    // A child killed at the deadline has no exit status, so exited is false. One that exited by
    // itself while a pipe stayed open falls to the next test.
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

// Throws if the command is empty or the child cannot be set up or started. How the program itself
// ends, by a signal or at the time limit included, is returned in the Outcome.
Outcome run(const std::vector<std::string>& command, const Launch& launch,
            std::chrono::milliseconds time_limit)
{
    if (command.empty()) {
        throw std::invalid_argument("no command to run");
    }
    const std::string& path = command.front();
    // The command's own words come first, then the launch's arguments. The first word is both
    // argv[0] and the path given to execve, which does not search PATH.
    std::vector<std::string> arguments = command;
    arguments.insert(arguments.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> environment =
        launch.environment ? *launch.environment : current_environment();
    const std::vector<char*> argv = pointers_to(arguments);
    const std::vector<char*> envp = pointers_to(environment);

    // Declared before the plumbing and so destroyed after it: a mount inside the folder is gone
    // before the folder is removed.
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
    };

    // Taken before the fork, so starting the child counts towards the time limit.
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    const pid_t pid = check(::fork(), "fork");
    if (pid == 0) {
        become_child(setup);
    }
    // Otherwise the driver's own write ends would keep the output pipes from reaching end of file,
    // and wait_for would run to the deadline.
    plumbing.forked();
    // The read below ends only when every write end is closed, this one included.
    report_writer.reset();

    // The report pipe closes on a successful exec; otherwise the child says what failed.
    std::array<int, 2> report{};
    ssize_t got = 0;
    do {
        got = ::read(report_reader.get(), report.data(), sizeof report);
    } while (got < 0 && errno == EINTR);

    Outcome outcome;
    // Called even when the start has failed, so that the child is reaped before the exception is
    // thrown.
    plumbing.wait_for(pid, deadline, outcome);
    if (got == static_cast<ssize_t>(sizeof report)) {
        // fail() takes its text from errno, so the child's error number is put there first.
        errno = report[1];
        fail("starting " + path + " failed at " + name_of(static_cast<ChildStep>(report[0])));
    }
    plumbing.collect(launch, outcome);
    return outcome;
}

} // namespace banner_test
