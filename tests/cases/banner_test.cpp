// Black-box cases: the program is started in many surroundings and must write exactly the
// banner, write nothing to standard error and exit with status 0 every time its output can be
// delivered; where it cannot, it must exit with status 1 and say so in one line on standard
// error.

#include "child_process.hpp"
#include "outputs.hpp"
#include "posix.hpp"
#include "program_under_test.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal> // NOLINT(misc-include-cleaner): SIGPIPE; clang-tidy 21 takes it for <signal.h>'s
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace banner_test {
namespace {

using namespace std::chrono_literals;

// Generous: a Windows program under Wine may have to start Wine's server first.
constexpr auto time_limit = 60s;

// What of the standard output the driver can compare.
enum class Seen {
    whole_banner, // exactly the banner
    banner_start, // exactly the banner's first `start_size` bytes
    nothing,      // the output goes nowhere the driver can read, or not as the program wrote it
};

// How a run must end.
enum class Ending {
    delivered,   // status 0 and nothing on standard error
    output_lost, // status 1 and one diagnostic line on standard error, where it can be seen
    sigpipe,     // ended by SIGPIPE, with nothing on standard error: a reader gone, in a pipeline
};

// A per-platform override of a case, where the case cannot apply as it stands: to a Windows
// program, to a program run by an emulator of another processor, or to one built with the
// sanitizers. It says why, and how the case changes there, or that it is skipped.
struct Override {
    std::string why;
    bool skip = false;
    std::optional<Launch> launch;      // in place of the case's own
    std::optional<Ending> ending;      // in place of the case's own
    std::optional<Seen> seen;          // in place of the case's own
    std::optional<std::string> reason; // in place of the case's own
};

struct Case {
    std::string name;
    Launch launch;
    Ending ending = Ending::delivered;
    Seen seen = Seen::whole_banner;
    std::size_t start_size = 0; // Seen::banner_start
    std::string reason; // Ending::output_lost: the error's text, where every C library agrees
    std::optional<std::size_t> writes; // the writes that made the output, where they are counted
    std::optional<Override> on_windows;
    std::optional<Override> on_emulator;
    std::optional<Override> on_sanitizers;
};

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Every diagnostic starts with the program's name and what failed; the C library's text for the
// error follows, and differs from one C library to the next.
constexpr std::string_view diagnostic_start = "console-banner: cannot write to standard output: ";

void expect_ending(const Outcome& outcome, const Case& c)
{
    if (c.ending == Ending::sigpipe) {
        EXPECT_TRUE(!outcome.timed_out && !outcome.exited && outcome.signal == SIGPIPE)
            << "expected to be ended by SIGPIPE, but " << how_it_ended(outcome);
        EXPECT_EQ(outcome.error_output, "");
        return;
    }
    const int status = c.ending == Ending::delivered ? 0 : 1;
    EXPECT_TRUE(!outcome.timed_out && outcome.exited && outcome.exit_status == status)
        << "expected status " << status << ", but " << how_it_ended(outcome);
    if (c.ending == Ending::delivered) {
        EXPECT_EQ(outcome.error_output, "");
        return;
    }
    if (c.launch.error_output == outputs::closed || c.launch.error_output == outputs::dev_full) {
        return; // the status is all there is to see
    }
    // One line: the start, some text, and the only line end, the one this build writes.
    const std::string& line = outcome.error_output;
    const std::string& line_end = program_under_test().line_end;
    EXPECT_EQ(line.substr(0, diagnostic_start.size()), diagnostic_start);
    EXPECT_GT(line.size(), diagnostic_start.size() + line_end.size()) << line;
    EXPECT_EQ(std::ranges::count(line, '\n'), 1) << line;
    EXPECT_EQ(std::ranges::count(line, '\r'), line_end.size() - 1) << line;
    EXPECT_TRUE(line.size() >= line_end.size() &&
                line.compare(line.size() - line_end.size(), line_end.size(), line_end) == 0)
        << line;
    if (!c.reason.empty()) {
        EXPECT_EQ(line, std::string(diagnostic_start) + c.reason + line_end);
    }
}

// The checks every run must pass: how it ended, what it said on standard error, and the banner
// (or as much of it as was delivered) wherever the output can be seen.
void expect_run(const Outcome& outcome, const Case& c)
{
    const std::string& banner = program_under_test().expected_output;
    expect_ending(outcome, c);
    switch (c.seen) {
    case Seen::whole_banner:
        ASSERT_TRUE(outcome.output.has_value());
        EXPECT_EQ(outcome.output, banner);
        break;
    case Seen::banner_start:
        ASSERT_TRUE(outcome.output.has_value());
        EXPECT_EQ(outcome.output, banner.substr(0, c.start_size));
        break;
    case Seen::nothing:
        break;
    }
    if (c.writes) {
        EXPECT_EQ(outcome.output_writes, *c.writes) << "writes that made the output";
    }
}

// On CI (CI set, and not to false or 0) the machine holds everything the suite needs: a case
// that lacks something there fails rather than skips, so that nothing goes untested unseen.
bool on_ci()
{
    const char* const ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::string_view(ci) != "false" &&
           std::string_view(ci) != "0";
}

// What keeps the faulty file system from being mounted here, if anything.
std::optional<std::string> faulty_fs_lacking(const ProgramUnderTest& program)
{
    if (program.faulty_fs.empty() || !std::filesystem::exists(program.faulty_fs)) {
        return "the faulty file system was not built: it needs libfuse3 (Debian: libfuse3-dev, "
               "fuse3)";
    }
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        return std::string("the faulty file system cannot be mounted here: /dev/fuse: ") +
               std::strerror(errno);
    }
    ::close(fuse);
    // A user's mount is taken down by fusermount3, which finds it in /etc/mtab; a root without
    // that file (a minimal one) keeps the mount for good, so it is never made there.
    if (::geteuid() != 0 && ::access("/etc/mtab", R_OK) != 0) {
        return std::string("the faulty file system could not be unmounted here: fusermount3 "
                           "reads /etc/mtab: ") +
               std::strerror(errno) + " (on most systems a link to /proc/self/mounts)";
    }
    return std::nullopt;
}

// A case from a table, run against the program under test. Where the case does not apply to a
// Windows program as it stands, its Windows launch is used, or it is skipped with its reason.
class TableCase : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        case_ = GetParam();
        const ProgramUnderTest& program = program_under_test();
        for (const auto& [applies, change, property] :
             {std::tuple{program.windows, case_.on_windows, "changed_for_windows"},
              std::tuple{program.emulated, case_.on_emulator, "changed_for_emulator"},
              std::tuple{program.sanitized, case_.on_sanitizers, "changed_for_sanitizers"}}) {
            if (!applies || !change) {
                continue;
            }
            if (change->skip) {
                GTEST_SKIP() << change->why;
            }
            RecordProperty(property, change->why);
            case_.launch = change->launch.value_or(case_.launch);
            case_.ending = change->ending.value_or(case_.ending);
            case_.seen = change->seen.value_or(case_.seen);
            case_.reason = change->reason.value_or(case_.reason);
        }
        if (case_.launch.output == outputs::faulty_fs_file) {
            if (const auto lacking = faulty_fs_lacking(program)) {
                if (on_ci()) {
                    GTEST_FAIL() << "on CI, every case runs, but " << *lacking;
                }
                GTEST_SKIP() << *lacking;
            }
            case_.launch.faulty_file.file_system = program.faulty_fs;
        }
    }

    // Runs the case and makes the checks every run must pass.
    void run_case()
    {
        outcome_ = run(program_under_test().command, case_.launch, time_limit);
        expect_run(outcome_, case_);
    }

    [[nodiscard]] const Launch& launch() const { return case_.launch; }
    [[nodiscard]] const Outcome& outcome() const { return outcome_; }

private:
    Case case_;
    Outcome outcome_;
};

std::vector<std::string> numbered_words(int count)
{
    std::vector<std::string> words;
    words.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        words.push_back("arg" + std::to_string(i));
    }
    return words;
}

// --- Arguments: none of them changes anything ---------------------------------------------

class Arguments : public TableCase {};

TEST_P(Arguments, AreIgnored) { run_case(); }

std::vector<Case> arguments_cases()
{
    return {Case{.name = "none"},
            Case{.name = "many", .launch = {.args = numbered_words(2000)}},
            Case{.name = "empty_strings", .launch = {.args = {"", "", ""}}},
            Case{.name = "option_like",
                 .launch = {.args = {"--help", "-h", "/?", "--version", "-v", "--"}}},
            Case{.name = "format_directives", .launch = {.args = {"%s%n", "%d%x%p%n", "%%", "%"}}},
            Case{.name = "invalid_utf8",
                 .launch = {.args = {"\xff\xfe", "\xc3\x28", "\xed\xa0\x80", "\xe2\x82", "\x80"}}},
            Case{.name = "quotes_spaces_and_line_ends",
                 .launch = {.args = {"a b", "\"", "\\\"", "tail\\", "x\ny", "\t", "'"}}},
            Case{.name = "one_very_long",
                 .launch = {.args = {std::string(100000, 'x')}},
                 .on_windows = Override{.why = "a Windows command line holds at most 32,767 "
                                               "characters, so the argument is 30,000 long there",
                                        .launch = Launch{.args = {std::string(30000, 'x')}}}}};
}

INSTANTIATE_TEST_SUITE_P(Cases, Arguments, testing::ValuesIn(arguments_cases()), case_name);

// --- Standard input: never read, never waited for ------------------------------------------

class StandardInput : public TableCase {};

TEST_P(StandardInput, IsNeverRead)
{
    run_case();
    if (launch().input == Input::pipe_with_data) {
        EXPECT_EQ(outcome().stdin_left, launch().input_data);
    }
}

std::vector<Case> standard_input_cases()
{
    return {Case{.name = "closed", .launch = {.input = Input::closed}},
            Case{.name = "dev_null", .launch = {.input = Input::dev_null}},
            Case{.name = "pipe_with_data",
                 .launch = {.input = Input::pipe_with_data,
                            .input_data = std::string(4096, 'y') + "\nthe last line\n"}},
            Case{.name = "pipe_that_never_ends", .launch = {.input = Input::pipe_never_eof}},
            // A console program's habit: waiting for a key before it ends.
            Case{.name = "terminal_without_a_key", .launch = {.input = Input::terminal}}};
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardInput, testing::ValuesIn(standard_input_cases()),
                         case_name);

// --- Standard output: the banner wherever it can go, and a report wherever it cannot -------

class StandardOutput : public TableCase {};

const Override file_size_limit_on_windows{
    .why = "the file size limit is a POSIX resource limit, and its signal, SIGXFSZ, comes to the "
           "Linux process that is Wine: at the program's own write past the limit it kills Wine, "
           "which leaves no status of the program's and nothing on standard error; a Windows "
           "program has no way to ignore a POSIX signal for Wine",
    .skip = true};

const Override full_pipe_on_windows{.why = "a Windows program has no non-blocking descriptors; "
                                           "Wine waits for room in the pipe instead",
                                    .skip = true};

constexpr auto broken_pipe = "Broken pipe";

const Override no_sigpipe_on_windows{
    .why = "Windows has no SIGPIPE, and Wine ignores it: the write fails, and is reported",
    .ending = Ending::output_lost,
    .reason = broken_pipe};

// A case whose output cannot be delivered, and goes nowhere the driver can look; `reason` is the
// error's text, where every C library gives the same.
Case lost(std::string name, Launch launch, std::optional<Override> on_windows = std::nullopt,
          std::string reason = {})
{
    return Case{.name = std::move(name),
                .launch = std::move(launch),
                .ending = Ending::output_lost,
                .seen = Seen::nothing,
                .reason = std::move(reason),
                .on_windows = std::move(on_windows)};
}

constexpr auto bad_descriptor = "Bad file descriptor";
constexpr auto invalid_argument = "Invalid argument";
constexpr auto no_space = "No space left on device";
// glibc and musl word EIO each their own way; msvcrt.dll as glibc does.
constexpr auto input_output_error_on_windows = "Input/output error";

TEST_P(StandardOutput, TakesTheBannerOrReportsItsLoss) { run_case(); }

std::vector<Case> standard_output_cases()
{
    return {
        Case{.name = "pipe", .launch = {.output = outputs::pipe}},
        Case{.name = "regular_file", .launch = {.output = outputs::regular_file}},
        Case{.name = "terminal",
             .launch = {.output = outputs::terminal},
             .on_windows = Override{.why = "Wine draws a terminal as a Windows console, with "
                                           "cursor controls of its own around the text",
                                    .seen = Seen::nothing}},
        // A terminal gone ends its session's processes by SIGHUP; to a process of another
        // session it is an output lost. glibc and musl word EIO each their own way.
        lost("terminal_whose_other_end_is_gone", {.output = outputs::terminal_hung_up},
             Override{.why = "msvcrt.dll's words for EIO are glibc's",
                      .reason = input_output_error_on_windows}),
        lost("closed", {.output = outputs::closed}, std::nullopt, bad_descriptor),
        lost("dev_full", {.output = outputs::dev_full}, std::nullopt, no_space),
        lost("read_only_file", {.output = outputs::read_only_file}, std::nullopt, bad_descriptor),
        // A reader gone ends a writer silently, as it ends any tool in a pipeline, unless the
        // parent ignores SIGPIPE: then the write fails, and the loss is reported.
        Case{.name = "pipe_whose_reader_is_gone",
             .launch = {.output = outputs::pipe_reader_gone},
             .ending = Ending::sigpipe,
             .seen = Seen::nothing,
             .on_windows = no_sigpipe_on_windows},
        Case{.name = "socket_whose_peer_is_gone",
             .launch = {.output = outputs::socket_peer_gone},
             .ending = Ending::sigpipe,
             .seen = Seen::nothing,
             .on_windows = no_sigpipe_on_windows},
        Case{.name = "fifo_whose_reader_is_gone",
             .launch = {.output = outputs::fifo_reader_gone},
             .ending = Ending::sigpipe,
             .seen = Seen::nothing,
             .on_windows = no_sigpipe_on_windows},
        lost("pipe_whose_reader_is_gone_sigpipe_ignored",
             {.output = outputs::pipe_reader_gone, .sigpipe_ignored = true}, std::nullopt,
             broken_pipe),
        lost("socket_whose_peer_is_gone_sigpipe_ignored",
             {.output = outputs::socket_peer_gone, .sigpipe_ignored = true}, std::nullopt,
             broken_pipe),
        lost("fifo_whose_reader_is_gone_sigpipe_ignored",
             {.output = outputs::fifo_reader_gone, .sigpipe_ignored = true}, std::nullopt,
             broken_pipe),
        lost("full_non_blocking_pipe", {.output = outputs::full_pipe}, full_pipe_on_windows),
        // What the file took before its limit stays: nothing, or the first 100 bytes.
        Case{.name = "file_at_its_size_limit",
             .launch = {.output = outputs::regular_file, .file_size_limit = 0},
             .ending = Ending::output_lost,
             .seen = Seen::banner_start,
             .start_size = 0,
             .on_windows = file_size_limit_on_windows},
        Case{.name = "file_that_reaches_its_size_limit",
             .launch = {.output = outputs::regular_file, .file_size_limit = 100},
             .ending = Ending::output_lost,
             .seen = Seen::banner_start,
             .start_size = 100,
             .on_windows = file_size_limit_on_windows},
        lost("dev_full_and_standard_error_closed",
             {.output = outputs::dev_full, .error_output = outputs::closed}),
        // The diagnostic lost too: the status still says so, and nothing waits for room.
        lost("dev_full_and_standard_error_full",
             {.output = outputs::dev_full, .error_output = outputs::dev_full}),
        Case{.name = "dev_null", .launch = {.output = outputs::dev_null}, .seen = Seen::nothing},
        lost("event_counter", {.output = outputs::event_counter}, std::nullopt, invalid_argument),
        // glibc and musl word ENOTCONN each their own way.
        lost("unconnected_socket", {.output = outputs::unconnected_socket},
             Override{.why = "Wine gives a device's failure for it (ERROR_GEN_FAILURE)",
                      .reason = input_output_error_on_windows})};
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardOutput, testing::ValuesIn(standard_output_cases()),
                         case_name);

// --- A file system that fails on purpose, as disks and network file systems can ----------

class FaultyFileSystem : public TableCase {};

TEST_P(FaultyFileSystem, TakesTheBannerOrReportsItsLoss) { run_case(); }

// A new file on the faulty file system, whose name is its fault (faulty_fs.cpp).
Launch faulty_file(const std::string& name)
{
    return Launch{.output = outputs::faulty_fs_file, .faulty_file = {.name = name}};
}

std::vector<Case> faulty_file_system_cases()
{
    return {
        // A buffer sized by the file's block size would split the banner into many writes.
        Case{.name = "tiny_blocks", .launch = faulty_file("tiny_blocks"), .writes = 1},
        // Short writes are no failure: the C library goes on with the rest.
        Case{.name = "short_writes", .launch = faulty_file("short_writes")},
        // What was written before the failure stays, and nothing after it: no hole. glibc and
        // musl go on after the short write and meet the error itself, which each words its own
        // way ("Input/output error", "I/O error").
        Case{.name = "eio_after_20_bytes",
             .launch = faulty_file("eio_after_20_bytes"),
             .ending = Ending::output_lost,
             .seen = Seen::banner_start,
             .start_size = 20,
             .on_windows = Override{.why = "msvcrt.dll takes the short write for a failure and "
                                           "never meets the error: the program reports what a "
                                           "retry would meet on a full disk",
                                    .reason = no_space}},
        // A disk that fills up: the short write's reason is the one a retry meets, the full disk,
        // on every C library, msvcrt.dll's too, which sets none.
        Case{.name = "full_after_96_bytes",
             .launch = faulty_file("full_after_96_bytes"),
             .ending = Ending::output_lost,
             .seen = Seen::banner_start,
             .start_size = 96,
             .reason = no_space},
        // The banner is all there, but the file system says at close that it is not safe.
        Case{.name = "eio_at_close",
             .launch = faulty_file("eio_at_close"),
             .ending = Ending::output_lost,
             .on_windows = Override{.why = "Wine closes the file without looking at the result, "
                                           "so the error never reaches the program",
                                    .ending = Ending::delivered}}};
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultyFileSystem, testing::ValuesIn(faulty_file_system_cases()),
                         case_name);

// The banner's shape, read from a file the program wrote: the checks that would catch a wrong
// fixture as well as a wrong program. Every line end is of this build's kind, and the last line
// has none.
TEST(StandardOutputFile, EndsItsLinesAsThisBuildDoes)
{
    const Outcome outcome =
        run(program_under_test().command, Launch{.output = outputs::regular_file}, time_limit);
    ASSERT_TRUE(outcome.output.has_value());
    const std::string bytes = outcome.output.value_or("");
    const std::string& line_end = program_under_test().line_end;
    const auto line_feeds = std::ranges::count(bytes, '\n');
    EXPECT_GT(line_feeds, 0);
    EXPECT_EQ(std::ranges::count(bytes, '\r'),
              line_feeds * static_cast<std::ptrdiff_t>(line_end.size() - 1));
    for (std::size_t at = bytes.find('\n'); at != std::string::npos;
         at = bytes.find('\n', at + 1)) {
        EXPECT_EQ(bytes.substr(at + 1 - line_end.size(), line_end.size()), line_end)
            << "line end at byte " << at;
    }
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(bytes.back(), '\n') << "the last line has a line end";
    EXPECT_EQ(bytes, program_under_test().expected_output);
}

// --- One write: the whole banner at once, whatever reads it ------------------------------

// A sequenced-packet socket keeps write boundaries: each write is a message of its own.
class StandardOutputWrites : public TableCase {};

TEST_P(StandardOutputWrites, AreOne) { run_case(); }

std::vector<Case> standard_output_writes_cases()
{
    return {
        Case{.name = "message_socket", .launch = {.output = outputs::message_socket}, .writes = 1},
        // Where a C library would allocate its buffer, the allocation fails here.
        Case{.name = "message_socket_under_a_data_limit",
             .launch = {.output = outputs::message_socket, .data_limit = 150000},
             .writes = 1,
             .on_windows =
                 Override{.why = "Wine itself cannot start under the data limit", .skip = true},
             .on_emulator = Override{.why = "the emulator itself cannot start under the data limit",
                                     .skip = true},
             .on_sanitizers = Override{.why = "the sanitizers' runtime cannot start under the "
                                              "data limit",
                                       .skip = true}}};
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardOutputWrites,
                         testing::ValuesIn(standard_output_writes_cases()), case_name);

// A terminal keeps no write boundaries, so strace counts the writes made to it.
TEST(StandardOutputWritesToATerminal, AreOne)
{
    const ProgramUnderTest& program = program_under_test();
    if (program.windows) {
        GTEST_SKIP() << "Wine draws a terminal as a Windows console, with writes of its own";
    }
    if (program.strace.empty()) {
        constexpr auto lacking = "strace was not found (Debian: strace)";
        if (on_ci()) {
            GTEST_FAIL() << "on CI, every case runs, but " << lacking;
        }
        GTEST_SKIP() << lacking;
    }
    const ScratchDirectory directory;
    const std::string trace = directory.path() / "trace";
    std::vector<std::string> command{program.strace, "-qq",         "-e", "trace=write,writev",
                                     "-e",           "signal=none", "-o", trace};
    command.insert(command.end(), program.command.begin(), program.command.end());
    Launch launch{.output = outputs::terminal};
    if (program.sanitized) {
        launch.environment = {"ASAN_OPTIONS=detect_leaks=0"}; // the leak check cannot run traced
    }
    const Outcome outcome = run(command, launch, time_limit);
    expect_run(outcome, Case{});
    std::ifstream lines(trace);
    int writes = 0;
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        text += line + "\n";
        writes += line.starts_with("write(1,") || line.starts_with("writev(1,") ? 1 : 0;
    }
    EXPECT_EQ(writes, 1) << text;
}

// --- The diagnostic: one line in one write, so that lines from many runs never tear -------

// Standard error is a sequenced-packet socket here, which keeps each write a message of its own.
class Diagnostic : public TableCase {};

TEST_P(Diagnostic, IsOneWrite)
{
    run_case();
    EXPECT_EQ(outcome().error_writes, 1U) << outcome().error_output;
}

std::vector<Case> diagnostic_cases()
{
    return {lost("dev_full", {.output = outputs::dev_full, .error_output = outputs::message_socket},
                 std::nullopt, no_space),
            // The longest of the errors' texts: more than some C libraries hold of a line at once.
            lost("full_non_blocking_pipe",
                 {.output = outputs::full_pipe, .error_output = outputs::message_socket},
                 full_pipe_on_windows)};
}

INSTANTIATE_TEST_SUITE_P(Cases, Diagnostic, testing::ValuesIn(diagnostic_cases()), case_name);

// --- Surroundings: environment, locale and working directory change nothing ---------------

class Surroundings : public TableCase {};

TEST_P(Surroundings, ChangeNothing) { run_case(); }

Launch with_environment(std::vector<std::string> environment)
{
    return Launch{.environment = std::move(environment)};
}

std::vector<Case> surroundings_cases()
{
    return {Case{.name = "empty_environment", .launch = with_environment({})},
            Case{.name = "c_locale", .launch = with_environment({"LC_ALL=C", "LANG=C"})},
            Case{.name = "utf8_locale",
                 .launch = with_environment({"LC_ALL=en_US.UTF-8", "LANG=en_US.UTF-8"})},
            Case{.name = "turkish_locale",
                 .launch = with_environment({"LC_ALL=tr_TR.UTF-8", "LANG=tr_TR.UTF-8"})},
            Case{.name = "shift_jis_locale", .launch = with_environment({"LANG=ja_JP.SJIS"})},
            Case{.name = "locale_that_does_not_exist",
                 .launch = with_environment({"LC_ALL=xx_NOWHERE.bogus", "LANG=@@"})},
            Case{.name = "odd_entries",
                 .launch = with_environment(
                     {"=", "NOEQUALS", "EMPTY=", "POSIXLY_CORRECT=1", "TERM=dumb", "COLUMNS=1"})},
            // What a banner program might be tempted to read: its own name, colour and
            // terminal settings, each set to change the text if it were read.
            Case{.name = "names_it_might_read",
                 .launch = with_environment(
                     {"CONSOLE_BANNER=off", "CONSOLE_BANNER_AUTHOR=someone else",
                      "CONSOLE_BANNER_CLASS=2/7 No.1", "CONSOLE_BANNER_OPTIONS=--quiet",
                      "BANNER=none", "NO_COLOR=1", "CLICOLOR_FORCE=1", "FORCE_COLOR=3",
                      "TERM=xterm-256color", "COLUMNS=12", "LINES=2", "POSIXLY_CORRECT=1"})}};
}

INSTANTIATE_TEST_SUITE_P(Cases, Surroundings, testing::ValuesIn(surroundings_cases()), case_name);

TEST(WorkingDirectory, StaysEmpty)
{
    const ScratchDirectory directory;
    const Outcome outcome = run(program_under_test().command,
                                Launch{.working_directory = directory.path()}, time_limit);
    expect_run(outcome, Case{});
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

// --- Any run at all: random arguments, environments and streams give the same bytes -------

// Names that the loader, the C library or a sanitizer runtime read for themselves, and under
// Wine the names Wine reads too: a random value there tests them, not the program.
bool is_reserved_name(const std::string& name)
{
    constexpr std::array native{"LD_", "GLIBC_", "MALLOC_", "ASAN_", "UBSAN_", "LSAN_"};
    constexpr std::array wine{"WINE", "TMPDIR", "HOME", "XDG_", "DISPLAY"};
    const auto starts = [&](const char* prefix) { return name.starts_with(prefix); };
    return std::ranges::any_of(native, starts) ||
           (program_under_test().windows && std::ranges::any_of(wine, starts));
}

class RandomRun {
public:
    explicit RandomRun(std::mt19937& random) : random_(&random) {}

    Launch next()
    {
        Launch launch;
        for (int n = below(12); n > 0; --n) {
            launch.args.push_back(bytes(below(4) == 0 ? 300 : 20));
        }
        std::vector<std::string> environment;
        for (int n = below(10); n > 0; --n) {
            const std::string name = below(2) == 0 ? pick(meaningful_names) : identifier();
            if (!is_reserved_name(name)) {
                environment.push_back(name + "=" + bytes(30));
            }
        }
        launch.environment = environment;
        launch.input = pick(std::vector{Input::closed, Input::dev_null, Input::pipe_with_data});
        launch.input_data = bytes(100);
        launch.output =
            pick(program_under_test().windows
                     ? std::vector{outputs::pipe, outputs::regular_file}
                     : std::vector{outputs::pipe, outputs::regular_file, outputs::terminal});
        return launch;
    }

private:
    inline static const std::vector<std::string> meaningful_names = {
        "LANG", "LC_ALL", "LC_CTYPE", "TZ", "TERM", "COLUMNS", "POSIXLY_CORRECT", "HOME", "TMPDIR"};

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(*random_); }

    char any_of(std::string_view chars)
    {
        return chars.at(static_cast<std::size_t>(below(static_cast<int>(chars.size()))));
    }

    template <typename T>
    T pick(const std::vector<T>& from)
    {
        return from.at(static_cast<std::size_t>(below(static_cast<int>(from.size()))));
    }

    // Any bytes but NUL, which no argument or environment entry can hold.
    std::string bytes(int max_length)
    {
        std::string s(static_cast<std::size_t>(below(max_length + 1)), ' ');
        for (char& c : s) {
            c = static_cast<char>(1 + below(255));
        }
        return s;
    }

    std::string identifier()
    {
        constexpr std::string_view first = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
        constexpr std::string_view rest = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
        std::string s(1, any_of(first));
        for (int n = below(12); n > 0; --n) {
            s += any_of(rest);
        }
        return s;
    }

    std::mt19937* random_;
};

TEST(AnyRun, WritesTheSameBytes)
{
    constexpr unsigned seed = 20261216;
    constexpr int runs = 300;
    std::mt19937 random(seed); // NOLINT(cert-msc32-c,cert-msc51-cpp): repeatable on purpose
    RandomRun generator(random);
    for (int i = 0; i < runs; ++i) {
        const Launch launch = generator.next();
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(i));
        expect_run(run(program_under_test().command, launch, time_limit), Case{});
        if (HasFailure()) {
            break;
        }
    }
}

} // namespace
} // namespace banner_test
