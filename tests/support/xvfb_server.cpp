/*
 * Runs an Xvfb child process and points DISPLAY at it for as long as the object lives. The child
 * reports its display number through a pipe, and only then is the environment changed. The
 * destructor undoes both steps, so failures after the spawn need no cleanup of their own beyond
 * the pipe.
 */
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "program_path.h"

extern char** environ;

namespace guitest {

namespace {
// Shared by the whole process and not cleared by a successful start, so it means something only
// after start() gave null.
std::string lastFailure;
}  // namespace

std::string XvfbServer::why() { return lastFailure; }

std::unique_ptr<XvfbServer> XvfbServer::start(bool withSharedMemory, int width, int height) {
    const std::string xvfb = veltrane::testing::findProgramOnPath("Xvfb");
    if (xvfb.empty()) {
        lastFailure = "Xvfb is not installed (Debian package xvfb)";
        return nullptr;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        lastFailure = "pipe failed";
        return nullptr;
    }
    // Only the read end is closed on exec: Xvfb must inherit the write end, whose number it gets
    // after -displayfd.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {xvfb, "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    if (!withSharedMemory) {
        args.push_back("-extension");
        args.push_back("MIT-SHM");
    }
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, an Xvfb that exits early brings end of file to the read below
    // instead of a full wait.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        lastFailure = "cannot start " + xvfb;
        return nullptr;
    }
    auto server = std::unique_ptr<XvfbServer>(new XvfbServer());
    server->pid_ = pid;
    // Xvfb writes the display number and a newline once it accepts connections.
    std::string number;
    // The ten seconds apply to each byte awaited. For display 99 the bytes are 9, 9 and a newline,
    // and the newline ends the loop.
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        lastFailure = "Xvfb did not start";
        return nullptr;  // the destructor stops it
    }
    // Set only on success: the destructor takes an empty display_ to mean that DISPLAY was never
    // touched.
    server->display_ = ":" + number;
    if (const char* d = std::getenv("DISPLAY")) {
        server->hadDisplay_ = true;
        // Copied before setenv, which may invalidate the pointer getenv returned.
        server->previousDisplay_ = d;
    }
    setenv("DISPLAY", server->display_.c_str(), 1);
    return server;
}

XvfbServer::~XvfbServer() {
    if (!display_.empty()) {
        if (hadDisplay_)
            setenv("DISPLAY", previousDisplay_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Reaps the child, so no zombie is left and the server is gone when the destructor
        // returns.
        waitpid(pid_, &status, 0);
    }
}

}  // namespace guitest
