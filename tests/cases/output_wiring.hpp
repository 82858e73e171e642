#pragma once

// How a child's output descriptor (1 or 2) is wired for one launch. Each kind of output is a
// function that wires it (outputs.hpp): what the child is given, what the driver reads or holds
// open while the child runs, and where its output is to be found afterwards.

#include "posix.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace banner_test {

// A file on the fault-injecting file system (faulty_fs.cpp), mounted for one launch,
// whose name says how it fails.
struct FaultyFile {
    std::string file_system; // the file system's program
    std::string name;        // the file, and so its fault
};

class FaultyMount;

class OutputWiring {
public:
    OutputWiring(std::filesystem::path scratch, FaultyFile faulty_file);
    OutputWiring(const OutputWiring&) = delete;
    OutputWiring& operator=(const OutputWiring&) = delete;
    OutputWiring(OutputWiring&&) = delete;
    OutputWiring& operator=(OutputWiring&&) = delete;
    ~OutputWiring();

    // What a kind does. Given nothing, the child finds the descriptor closed.
    void give(Fd child_end); // the child's descriptor; the driver keeps no copy
    void give_and_read(Fd driver_end, Fd child_end); // the same, and the driver reads its end
    void hold(Fd fd);                                // kept open and idle until the child has ended
    // Once the child has ended, the output is what `file` holds, and `write_count` (a file
    // holding a number) says how many writes made it.
    void read_back(std::filesystem::path file, std::filesystem::path write_count = {});
    [[nodiscard]] const std::filesystem::path& scratch() const { return scratch_; } // its own
    // The fault-injecting file system, mounted until the launch is over: its folder.
    std::filesystem::path mount_faulty_file_system();
    [[nodiscard]] const FaultyFile& faulty_file() const { return faulty_file_; }

    // What the driver does with it.
    [[nodiscard]] int child_end() const { return child_end_.get(); } // -1: closed
    void forked() { child_end_.reset(); }                            // the child has its copy now
    Fd take_driver_end() { return std::move(driver_end_); }
    // What the file read back holds, with its count of writes (0 where none is kept); nothing
    // where the output is not read back from a file.
    [[nodiscard]] std::optional<std::pair<std::string, std::size_t>> file_output() const;
    // Once the output is read: every descriptor closed, and a file system it mounted taken
    // down, or an error thrown where its mount stays.
    void take_down();

private:
    std::unique_ptr<FaultyMount> mount_; // first made, last unmade: after every descriptor on it
    std::filesystem::path scratch_;
    FaultyFile faulty_file_;
    Fd child_end_;
    Fd driver_end_;
    std::vector<Fd> held_;
    std::filesystem::path read_back_;
    std::filesystem::path write_count_;
};

// A kind of output: wires one descriptor.
using Output = void (*)(OutputWiring&);

} // namespace banner_test
