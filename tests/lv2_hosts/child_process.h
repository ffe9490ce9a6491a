#pragma once

// A program of the machine run as a child with an argument vector: its output
// and error text collected, or left running for a test to talk to.

#include <string>
#include <vector>

namespace veltrane::testing {

struct ProgramResult {
    int status = -1;  // the exit status; -1 when it could not start or was killed
    std::string out;
    std::string err;
};

// Runs to its end, `seconds` at most (then it is killed); `environment` entries
// ("NAME=value") are added to this process's.
ProgramResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                         int seconds = 60);

// A program left running with a pipe to its standard input; its output and
// error go to `logPath`. Ended (SIGTERM, then SIGKILL) by the destructor.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::string& logPath);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    void send(const std::string& text);
    // Ends it and answers its exit status (-1 when killed by a signal).
    int stop();

private:
    int pid_ = -1;
    int input_ = -1;
    int status_ = -1;
};

}  // namespace veltrane::testing
