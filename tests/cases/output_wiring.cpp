#include "output_wiring.hpp"
#include "leftovers.hpp"
#include "posix.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <linux/prctl.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace banner_test {

// The fault-injecting file system, mounted on a folder of its own and unmounted when this ends.
class FaultyMount {
    static constexpr std::chrono::seconds mount_bound{300};

public:
    FaultyMount(const std::string& program, std::filesystem::path folder)
        : folder_(make_folder(std::move(folder))), unmounted_device_(device_of(folder_)),
          pid_(start(program, folder_))
    {
        // Mounted once the folder is on another device: within seconds, however busy the
        // machine, and bounded so that a file system that hangs fails the case.
        const auto deadline = std::chrono::steady_clock::now() + mount_bound;
        while (device_of(folder_) == unmounted_device_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                forget_child(pid_);
                pid_ = -1;
                throw std::runtime_error(program + " did not mount on " + folder_.string());
            }
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                throw std::runtime_error(program + " did not mount in " +
                                         std::to_string(mount_bound.count()) + " s");
            }
            ::usleep(1000);
        }
    }
    FaultyMount(const FaultyMount&) = delete;
    FaultyMount& operator=(const FaultyMount&) = delete;
    FaultyMount(FaultyMount&&) = delete;
    FaultyMount& operator=(FaultyMount&&) = delete;
    ~FaultyMount() { stop(); }

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

    // Ends the file system and fails unless its mount has gone with it: a mount left behind
    // would outlive the suite. Where it stays, it is detached if it can be (as root).
    void take_down()
    {
        stop();
        struct stat status{};
        const bool unreadable = ::stat(folder_.c_str(), &status) != 0;
        if (unreadable || status.st_dev != unmounted_device_) {
            const std::string what = unreadable ? std::strerror(errno) : "still there";
            detach_mounts_under(folder_);
            throw std::runtime_error("the faulty file system stayed mounted on " +
                                     folder_.string() + ": " + what);
        }
    }

private:
    // The file system unmounts itself and ends on SIGTERM; one that does not is killed.
    void stop() noexcept
    {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        for (int waited_ms = 0; ::waitpid(pid_, nullptr, WNOHANG) != pid_; ++waited_ms) {
            if (waited_ms == 5000) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                detach_mounts_under(folder_);
                break;
            }
            ::usleep(1000);
        }
        forget_child(pid_);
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
        std::string folder_name = folder.string();
        std::array<std::string, 2> options{"-f", "-s"};
        std::array<char*, 5> argv{program.data(), options[0].data(), options[1].data(),
                                  folder_name.data(), nullptr};
        const pid_t driver = ::getpid();
        const pid_t pid = check(::fork(), "fork");
        if (pid == 0) {
            // Ends with the driver, however it ends; its mount, left stale, is the next
            // driver's to take away.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == driver) {
                ::execv(argv[0], argv.data());
            }
            ::_exit(127);
        }
        remember_child(pid);
        return pid;
    }

    static dev_t device_of(const std::filesystem::path& path)
    {
        struct stat status{};
        check(::stat(path.c_str(), &status), "stat");
        return status.st_dev;
    }

    std::filesystem::path folder_;
    dev_t unmounted_device_;
    pid_t pid_;
};

OutputWiring::OutputWiring(std::filesystem::path scratch, FaultyFile faulty_file)
    : scratch_(std::move(scratch)), faulty_file_(std::move(faulty_file))
{
    std::filesystem::create_directory(scratch_);
}

OutputWiring::~OutputWiring() = default;

void OutputWiring::give(Fd child_end) { child_end_ = std::move(child_end); }

void OutputWiring::give_and_read(Fd driver_end, Fd child_end)
{
    driver_end_ = std::move(driver_end);
    child_end_ = std::move(child_end);
}

void OutputWiring::hold(Fd fd) { held_.push_back(std::move(fd)); }

void OutputWiring::read_back(std::filesystem::path file, std::filesystem::path write_count)
{
    read_back_ = std::move(file);
    write_count_ = std::move(write_count);
}

std::filesystem::path OutputWiring::mount_faulty_file_system()
{
    mount_ = std::make_unique<FaultyMount>(faulty_file_.file_system, scratch_ / "mount");
    return mount_->folder();
}

void OutputWiring::take_down()
{
    if (mount_) {
        child_end_.reset();
        driver_end_.reset();
        held_.clear();
        mount_->take_down();
        mount_.reset();
    }
}

std::optional<std::pair<std::string, std::size_t>> OutputWiring::file_output() const
{
    if (read_back_.empty()) {
        return std::nullopt;
    }
    const std::size_t writes =
        write_count_.empty() ? 0 : std::stoul(read_file(write_count_).value_or("0"));
    return std::pair{read_file(read_back_).value_or(""), writes};
}

} // namespace banner_test
