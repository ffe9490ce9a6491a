/*
 * Starts the player as a child process and gathers its stdout and stderr in one string. A reader
 * thread drains the pipe into that string under a mutex, while the caller polls for text, sends
 * signals or waits for the exit. The thread ends at end of file, so it is joined only after the
 * child has ended.
 */
#include "player_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veltrane::testing {

namespace {

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

PlayerProcess::PlayerProcess(const std::vector<std::string>& args) {
    std::vector<std::string> all = {std::string(VELTRANE_BIN_DIR) + "/veltrane-play"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // The child loses both pipe ends on exec; the copies that dup2 makes at 1 and 2 do not carry
    // the flag and stay open.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, the reader would never see end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    outFd_ = fds[0];
    // Reading all the time keeps the player from blocking on a full pipe. The thread uses this
    // object's members, so the object must stay in place while it runs.
    reader_ = std::thread([this] {
        char piece[4096];
        while (true) {
            const ssize_t n = read(outFd_, piece, sizeof piece);
            if (n <= 0) break;
            // Locked only for the append, not during the blocking read, so output() does not wait
            // for the player to write.
            std::lock_guard<std::mutex> lock(mutex_);
            output_.append(piece, static_cast<std::size_t>(n));
        }
    });
}

PlayerProcess::~PlayerProcess() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // Joined after the kill, which closes the child's end of the pipe, and before outFd_ is
    // closed, since the thread reads from it.
    if (reader_.joinable()) reader_.join();
    if (outFd_ >= 0) close(outFd_);
}

bool PlayerProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit, int times) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (countOf(output(), text) >= times) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look for text that came during the final sleep; it also gives a limit of 0 a single
    // check.
    return countOf(output(), text) >= times;
}

std::string PlayerProcess::output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

void PlayerProcess::signal(int number) {
    // Once the child is reaped its pid may belong to another process, hence the exited_ test.
    if (pid_ > 0 && !exited_) kill(pid_, number);
}

std::optional<int> PlayerProcess::waitForExit(std::chrono::milliseconds limit) {
    // The exit code is given once: a second call returns nullopt.
    if (pid_ <= 0 || exited_) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, 0 means the child is still running.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            exited_ = true;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    exited_ = true;
    // After the join, output() holds all that was read up to end of file.
    if (reader_.joinable()) reader_.join();
    // A player ended by a signal has no exit code and gives nullopt, as a timeout does.
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace veltrane::testing
