#pragma once

#include "outputs.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace banner_test {

// What the child finds on its standard input.
enum class Input {
    closed,         // descriptor 0 is not open
    dev_null,       // /dev/null: end of file at once
    pipe_with_data, // a pipe holding input_data, then end of file; what is left is reported
    pipe_never_eof, // a pipe whose writer stays open and silent until the child has ended
    terminal,       // a pseudo-terminal on which no key is ever pressed
};

// How one child is started, beyond its command line.
struct Launch {
    std::vector<std::string> args;                       // appended to the command line
    std::optional<std::vector<std::string>> environment; // "NAME=value" entries; unset: ours
    Input input = Input::dev_null;
    std::string input_data; // Input::pipe_with_data
    Output output = outputs::pipe;
    FaultyFile faulty_file; // outputs::faulty_fs_file
    Output error_output = outputs::pipe;
    std::string working_directory;         // empty: the driver's own
    std::optional<rlim_t> file_size_limit; // RLIMIT_FSIZE for the child, in bytes
    std::optional<rlim_t> data_limit;      // RLIMIT_DATA for the child, in bytes
    bool sigpipe_ignored = false;          // SIGPIPE ignored, as a parent may leave it
};

// What became of one child.
struct Outcome {
    std::optional<std::string> output; // the bytes that reached standard output, where visible
    std::string error_output;          // everything written to standard error
    std::string stdin_left;            // Input::pipe_with_data: what the child did not read
    std::size_t output_writes = 0;     // message socket or faulty file: the writes that made it
    std::size_t error_writes = 0;      // message socket: the same for standard error
    bool exited = false;               // ended by returning from main or calling exit
    int exit_status = -1;
    int signal = 0;         // the signal that ended it, or 0
    bool timed_out = false; // killed by the driver at the time bound
};

// "exited with status 0", "killed by signal 13 (Broken pipe)", ...
std::string how_it_ended(const Outcome& outcome);

// Starts `command` (its first word the program's path) with `launch`, and
// waits for it to end, killing it once `time_limit` has passed. Throws std::runtime_error when
// the child cannot be started at all.
Outcome run(const std::vector<std::string>& command, const Launch& launch,
            std::chrono::milliseconds time_limit);

} // namespace banner_test
