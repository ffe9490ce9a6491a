/*
 * Starts programs through posix_spawnp, with no shell between. One path runs a child to its end
 * and gathers both output streams under a deadline; the other keeps it alive with a pipe on its
 * input and holds its pid until it is reaped. Both give the child this process's environment, with
 * the caller's entries taking precedence. A held pid is reset once waitpid has collected it, so
 * later calls neither signal nor wait for it again.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace veltrane::testing {

namespace {

// Inherited entries that share a name with one in extra are dropped before extra is appended:
// LV2_PATH=/a inherited and LV2_PATH=/b given leaves only /b.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra) replaced |= x.substr(0, x.find('=')) == name;
        if (!replaced) out.push_back(entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// The result points into the given strings, which must outlive it unchanged; the closing null
// marks the end of the vector.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// An exit with code 3 gives 3; death by a signal gives -1.
int statusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         int seconds) {
    ProgramResult result;
    int out[2], err[2];
    if (pipe(out) != 0) return result;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env = mergedEnvironment(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, pointers(args).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held these write ends, the reads below would never see end of file.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // The 100 ms limit lets the deadline be checked even when the child is silent.
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads to a read, which drains what is left before it returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the other stream carries on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    // A stream still open here means time ran out; text read so far is kept, but the status is -1.
    if (open > 0) kill(pid, SIGKILL);
    int raw = 0;
    waitpid(pid, &raw, 0);
    result.status = open > 0 ? -1 : statusOf(raw);
    return result;
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                               const std::string& logPath) {
    int in[2];
    if (pipe(in) != 0) return;
    std::vector<std::string> args = argv;
    std::vector<std::string> env = mergedEnvironment(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // If the child kept this write end, closing the parent's would not give it end of file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This must follow the open above, so that errors share the log's descriptor and file offset.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, pointers(args).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (rc != 0) {
        close(in[1]);
        return;
    }
    pid_ = pid;
    input_ = in[1];
}

RunningProgram::~RunningProgram() { stop(); }

bool RunningProgram::running() {
    if (pid_ <= 0) return false;
    int raw = 0;
    // WNOHANG returns 0 while the child lives; once it has ended, this call reaps it and keeps its
    // status for stop().
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = statusOf(raw);
        pid_ = -1;
        return false;
    }
    return true;
}

void RunningProgram::send(const std::string& text) {
    if (input_ >= 0) (void)!write(input_, text.data(), text.size());
}

// Closing the input first lets a child that reads it see end of file before SIGTERM arrives. A
// repeated call, such as the destructor's, just returns the stored status.
int RunningProgram::stop() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    // Waits about five seconds at most (50 times 100 ms); running() does the reaping.
    for (int i = 0; i < 50 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int raw = 0;
        waitpid(pid_, &raw, 0);
        pid_ = -1;
        status_ = -1;
    }
    return status_;
}

}  // namespace veltrane::testing
