#pragma once

#include <string>
#include <vector>

namespace banner_test {

// The program the suite is run against, as given on the driver's command line.
struct ProgramUnderTest {
    std::vector<std::string> command; // the program, or a launcher and the program
    std::string expected_output;      // the banner with this program's line ends
    std::string line_end;             // "\n" or "\r\n"
    bool windows = false;             // a Windows program, started through its launcher
    bool emulated = false;            // a program for another processor, run by an emulator
    bool sanitized = false;           // built with the sanitizers, whose runtime needs room
    std::string faulty_fs;            // the fault-injecting file system's program, if built
    std::string strace;               // strace, to count writes where nothing else can
};

const ProgramUnderTest& program_under_test();

} // namespace banner_test
