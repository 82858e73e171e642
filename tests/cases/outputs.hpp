#pragma once

// Where a child's standard output (or standard error) goes: each kind is one function, which
// wires the descriptor and says where the driver finds what arrived. A new kind is a new
// function here.

#include "output_wiring.hpp"
#include "posix.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace banner_test::outputs {

// A pipe read by the driver.
inline void pipe(OutputWiring& w)
{
    auto [reader, writer] = make_pipe();
    w.give_and_read(std::move(reader), std::move(writer));
}

// A new file, read back once the child has ended.
inline void regular_file(OutputWiring& w)
{
    const auto file = w.scratch() / "file";
    w.give(open_file(file, O_WRONLY | O_CREAT | O_EXCL));
    w.read_back(file);
}

// A new, empty file opened for reading only: EBADF.
inline void read_only_file(OutputWiring& w)
{
    const auto file = w.scratch() / "file";
    open_file(file, O_WRONLY | O_CREAT | O_EXCL);
    w.give(open_file(file, O_RDONLY));
}

// A pseudo-terminal in raw mode, so that bytes pass through unchanged.
inline void terminal(OutputWiring& w)
{
    auto [master, slave] = make_terminal(true);
    w.give_and_read(std::move(master), std::move(slave));
}

// A pseudo-terminal whose other end is already closed, as when its emulator has gone, and which
// is not the child's controlling terminal, so no SIGHUP comes: EIO.
inline void terminal_hung_up(OutputWiring& w)
{
    auto [master, slave] = make_terminal(true);
    master.reset();
    w.give(std::move(slave));
}

// The descriptor is not open.
inline void closed(OutputWiring& /*unused*/) {}

// /dev/full: every write fails with ENOSPC.
inline void dev_full(OutputWiring& w) { w.give(open_file("/dev/full", O_WRONLY)); }

// /dev/null, which takes every byte and keeps none.
inline void dev_null(OutputWiring& w) { w.give(open_file("/dev/null", O_WRONLY)); }

// An eventfd, a counter that takes writes of eight bytes alone: EINVAL.
inline void event_counter(OutputWiring& w)
{
    w.give(Fd(check(::eventfd(0, EFD_CLOEXEC), "eventfd")));
}

// A stream socket never connected: ENOTCONN, and no SIGPIPE.
inline void unconnected_socket(OutputWiring& w)
{
    w.give(Fd(check(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket")));
}

// A pipe whose read end is already closed: EPIPE and SIGPIPE.
inline void pipe_reader_gone(OutputWiring& w) { w.give(std::move(make_pipe().second)); }

// A FIFO whose reader has already gone: EPIPE and SIGPIPE. Opened for reading and writing first,
// which does not wait for a reader, then for writing alone, the first closed.
inline void fifo_reader_gone(OutputWiring& w)
{
    const auto fifo = w.scratch() / "fifo";
    check(::mkfifo(fifo.c_str(), 0600), "mkfifo");
    const Fd both = open_file(fifo, O_RDWR);
    w.give(open_file(fifo, O_WRONLY));
}

// A stream socket whose peer is already closed: EPIPE and SIGPIPE.
inline void socket_peer_gone(OutputWiring& w)
{
    w.give(std::move(make_socket_pair(SOCK_STREAM).second));
}

// A non-blocking pipe already full, its reader open but idle: EAGAIN.
inline void full_pipe(OutputWiring& w)
{
    auto [reader, writer] = make_pipe();
    check(::fcntl(writer.get(), F_SETFL, O_NONBLOCK), "fcntl");
    const std::array<char, 4096> filler{};
    while (::write(writer.get(), filler.data(), filler.size()) > 0) {
    }
    if (errno != EAGAIN) {
        fail("filling a pipe");
    }
    w.give(std::move(writer));
    w.hold(std::move(reader));
}

// A sequenced-packet socket, which keeps each write a message of its own.
inline void message_socket(OutputWiring& w)
{
    auto [ours, theirs] = make_socket_pair(SOCK_SEQPACKET);
    w.give_and_read(std::move(ours), std::move(theirs));
}

// A new file on the fault-injecting file system, named for its fault (the launch's
// faulty_file), read back afterwards with the count of writes the file system saw.
inline void faulty_fs_file(OutputWiring& w)
{
    const auto folder = w.mount_faulty_file_system();
    const std::string& name = w.faulty_file().name;
    w.give(open_file(folder / name, O_WRONLY | O_CREAT | O_EXCL));
    w.read_back(folder / name, folder / (name + ".writes"));
}

} // namespace banner_test::outputs
