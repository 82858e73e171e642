// pipe_states.exe PROGRAM: PROGRAM run with its standard output on each state of a Windows pipe
// whose reader has gone that it can meet: an anonymous pipe whose read end is closed, and a named
// pipe whose server has closed its handle, has disconnected it, or has ended. For each, the
// Windows error that a write of its own meets there is printed, and the program's status and line
// on standard error, which must be status 1 and "Broken pipe". Exit 1 where any is not.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* expected_line =
    "console-banner: cannot write to standard output: Broken pipe";

SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

// The error a one-byte write meets on `output`: 0 where it was taken.
DWORD write_meets(HANDLE output)
{
    DWORD written = 0;
    return WriteFile(output, "x", 1, &written, nullptr) ? 0 : GetLastError();
}

struct Ending {
    DWORD status = 0;
    std::string error_output; // its first line
};

// PROGRAM run with `output` as its standard output, NUL as its input, and a pipe read here as its
// standard error.
Ending run(const std::string& program, HANDLE output)
{
    HANDLE error_reader = nullptr;
    HANDLE error_writer = nullptr;
    CreatePipe(&error_reader, &error_writer, &inheritable, 0);
    SetHandleInformation(error_reader, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = CreateFileA("NUL", GENERIC_READ, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error_writer;
    PROCESS_INFORMATION process{};
    std::string command = "\"" + program + "\"";
    Ending ending;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process) == 0) {
        ending.status = ~0UL;
        ending.error_output = "(not started: error " + std::to_string(GetLastError()) + ")";
    }
    CloseHandle(error_writer);
    CloseHandle(input);
    char block[256];
    DWORD got = 0;
    while (ReadFile(error_reader, block, sizeof block, &got, nullptr) && got > 0) {
        ending.error_output.append(block, got);
    }
    CloseHandle(error_reader);
    if (process.hProcess != nullptr) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &ending.status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    const auto line_end = ending.error_output.find_first_of("\r\n");
    if (line_end != std::string::npos) {
        ending.error_output.resize(line_end);
    }
    return ending;
}

// One state: its name, the error a write of ours met, how the program ended. False where the
// program did not end as it must.
bool judge(const char* state, DWORD met, const Ending& ending)
{
    const bool right = ending.status == 1 && ending.error_output == expected_line;
    std::printf("%s: %s: a write meets error %lu; the program ends with status %lu, saying "
                "\"%s\"\n",
                right ? "right" : "WRONG", state, met, ending.status, ending.error_output.c_str());
    return right;
}

// The state `output` is in, named `state`: the error a write of ours meets there, then the
// program run on it, judged.
bool try_state(const char* state, HANDLE output, const std::string& program)
{
    const DWORD met = write_meets(output);
    return judge(state, met, run(program, output));
}

std::string pipe_name(const char* state)
{
    return "\\\\.\\pipe\\console-banner-" + std::to_string(GetCurrentProcessId()) + "-" + state;
}

// A named pipe's server end, and a client's end of it for writing, inheritable, connected.
std::pair<HANDLE, HANDLE> named_pipe(const std::string& name)
{
    HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                     0, nullptr);
    HANDLE client =
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
    ConnectNamedPipe(server, nullptr); // the client is there already: ERROR_PIPE_CONNECTED
    return {server, client};
}

// pipe_states.exe --serve NAME: a named pipe's server that ends once its client has connected.
int serve(const std::string& name)
{
    HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                     0, nullptr);
    if (server == INVALID_HANDLE_VALUE) {
        return 2;
    }
    return ConnectNamedPipe(server, nullptr) != 0 || GetLastError() == ERROR_PIPE_CONNECTED ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--serve") {
        return serve(argv[2]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: pipe_states.exe PROGRAM\n");
        return 2;
    }
    const std::string program = argv[1];
    bool all_right = true;

    {
        HANDLE reader = nullptr;
        HANDLE writer = nullptr;
        CreatePipe(&reader, &writer, &inheritable, 0);
        CloseHandle(reader);
        all_right &= try_state("an anonymous pipe whose read end is closed", writer, program);
        CloseHandle(writer);
    }
    {
        auto [server, client] = named_pipe(pipe_name("closed"));
        CloseHandle(server);
        all_right &= try_state("a named pipe whose server has closed its handle", client, program);
        CloseHandle(client);
    }
    {
        auto [server, client] = named_pipe(pipe_name("disconnected"));
        DisconnectNamedPipe(server);
        all_right &= try_state("a named pipe whose server has disconnected it", client, program);
        CloseHandle(client);
        CloseHandle(server);
    }
    {
        // The server is a process of its own, which ends once this one has connected.
        const std::string name = pipe_name("gone");
        std::string self(MAX_PATH, '\0');
        self.resize(GetModuleFileNameA(nullptr, self.data(), MAX_PATH));
        std::string command = "\"" + self + "\" --serve " + name;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION server{};
        HANDLE client = INVALID_HANDLE_VALUE;
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &server) != 0) {
            while (client == INVALID_HANDLE_VALUE &&
                   WaitForSingleObject(server.hProcess, 0) == WAIT_TIMEOUT) {
                WaitNamedPipeA(name.c_str(), NMPWAIT_WAIT_FOREVER);
                client = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0,
                                     nullptr);
            }
            WaitForSingleObject(server.hProcess, INFINITE);
            CloseHandle(server.hProcess);
            CloseHandle(server.hThread);
        }
        all_right &= try_state("a named pipe whose server has ended", client, program);
        CloseHandle(client);
    }
    return all_right ? 0 : 1;
}
