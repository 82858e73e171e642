// The suite's entry point: reads which program to test, then runs the cases against it.
//
//   banner_tests [gtest options] --expected=FILE [--line-end=lf|crlf] [--windows] [--emulated]
//                [--sanitized] [--faulty-fs=PROGRAM] [--strace=PROGRAM] -- COMMAND...
//
// FILE holds the banner with LF line ends; --line-end=crlf expects each LF written as CR LF.
// --windows: the program is a Windows one; --emulated: it is for another processor, and runs in
// an emulator; --sanitized: it runs under the sanitizers.
// --faulty-fs and --strace name the helpers some cases need; without them, those cases skip.
// COMMAND is the program's path, or a launcher's followed by the program. A relative path of
// either, or of a helper, is taken from the folder the driver starts in, whichever folder a case
// runs it in.

#include "leftovers.hpp"
#include "posix.hpp"
#include "program_under_test.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace banner_test {
namespace {

ProgramUnderTest& mutable_program()
{
    static ProgramUnderTest program;
    return program;
}

std::string with_crlf(const std::string& text)
{
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted += '\r';
        }
        converted += c;
    }
    return converted;
}

// Wine turns Unix paths into Windows ones in the locale it is given, and in the C locale, or with
// no locale at all, it cannot decode a path that is not ASCII. Such a program is handed to Wine
// by a link of a plain name, and such a working directory is left for a folder of a plain name:
// one that lasts as long as the driver. The driver's scratch folders, where a case may run the
// program, are made under /tmp where TMPDIR is not plain.
bool is_ascii(const std::string& path)
{
    return std::ranges::all_of(path, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void hand_wine_plain_paths(std::string& program)
{
    if (!is_ascii(std::filesystem::temp_directory_path())) {
        ::setenv("TMPDIR", "/tmp", 1); // NOLINT(concurrency-mt-unsafe): before any thread
    }
    if (is_ascii(program) && is_ascii(std::filesystem::current_path())) {
        return;
    }
    static const ScratchDirectory folder;
    if (!is_ascii(program)) {
        const std::filesystem::path link =
            folder.path() / std::filesystem::path(program).filename();
        std::filesystem::create_symlink(program, link);
        program = link;
    }
    if (!is_ascii(std::filesystem::current_path())) {
        std::filesystem::current_path(folder.path());
    }
}

// Returns an error message, or nothing when the options are sound.
std::optional<std::string> parse_options(std::span<char*> args, ProgramUnderTest& program)
{
    std::string expected_file;
    bool crlf = false;
    std::size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.starts_with("--expected=")) {
            expected_file = arg.substr(std::string_view("--expected=").size());
        } else if (arg == "--line-end=lf" || arg == "--line-end=crlf") {
            crlf = arg == "--line-end=crlf";
        } else if (arg == "--windows") {
            program.windows = true;
        } else if (arg == "--emulated") {
            program.emulated = true;
        } else if (arg == "--sanitized") {
            program.sanitized = true;
        } else if (arg.starts_with("--faulty-fs=")) {
            program.faulty_fs = arg.substr(std::string_view("--faulty-fs=").size());
        } else if (arg.starts_with("--strace=")) {
            program.strace = arg.substr(std::string_view("--strace=").size());
        } else {
            return "unknown option " + std::string(arg);
        }
    }
    program.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (program.command.empty() || expected_file.empty()) {
        return std::string("usage: banner_tests [gtest options] --expected=FILE "
                           "[--line-end=lf|crlf] [--windows] [--emulated] [--sanitized] "
                           "[--faulty-fs=PROGRAM] [--strace=PROGRAM] -- COMMAND...");
    }
    const std::optional<std::string> expected = read_file(expected_file);
    if (!expected) {
        return "cannot read " + expected_file;
    }
    // The program, a launcher before it and the helpers, by paths that hold in any working
    // directory.
    for (std::string* word :
         {&program.command.front(), &program.command.back(), &program.faulty_fs, &program.strace}) {
        if (word->find('/') != std::string::npos) {
            *word = std::filesystem::absolute(*word);
        }
    }
    program.expected_output = crlf ? with_crlf(*expected) : *expected;
    program.line_end = crlf ? "\r\n" : "\n";
    if (program.windows) {
        hand_wine_plain_paths(program.command.back());
    }
    return std::nullopt;
}

// The driver hands out descriptors 0 to 2 by number, so they must not be free for reuse.
void occupy_standard_descriptors()
{
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            ::open("/dev/null", O_RDWR); // takes the lowest free descriptor, which is fd
        }
    }
}

// The test framework's own variables (GTEST_FILTER, GTEST_REPEAT, GTEST_ALSO_RUN_DISABLED_TESTS
// and the rest), which would change which cases run, and how, from whatever environment the
// suite was started in: the cases that run are the suite's, and the options alone choose among
// them. The framework reads them before main, so the driver starts again without them.
void start_without_test_framework_environment(char** argv)
{
    std::vector<std::string> names;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic): environ is a C array
    for (char* const* entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (variable.starts_with("GTEST_")) {
            names.emplace_back(variable.substr(0, variable.find('=')));
        }
    }
    if (names.empty()) {
        return;
    }
    for (const auto& name : names) {
        ::unsetenv(name.c_str());
    }
    ::execv("/proc/self/exe", argv);
    (void)std::fprintf(stderr, "banner_tests: cannot start again without the GTEST_ variables\n");
    std::exit(2);
}

} // namespace

const ProgramUnderTest& program_under_test() { return mutable_program(); }

} // namespace banner_test

int main(int argc, char** argv)
{
    banner_test::start_without_test_framework_environment(argv);
    banner_test::occupy_standard_descriptors();
    testing::InitGoogleTest(&argc, argv);
    const auto error = banner_test::parse_options(std::span(argv, static_cast<std::size_t>(argc)),
                                                  banner_test::mutable_program());
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (error) {
        (void)std::fprintf(stderr, "%s\n", error->c_str());
        return 2;
    }
    banner_test::take_leftovers_away_on_signals();
    banner_test::sweep_leftovers();
    return RUN_ALL_TESTS();
}
