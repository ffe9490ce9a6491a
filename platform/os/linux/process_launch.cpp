/*
 * Finds and starts other programs through posix_spawn, either leaving them to run or collecting
 * their output. launchProgram and runProgram both go through spawn, which resolves argv[0] with
 * findProgram and prepares the child's descriptors and signals in a SpawnSetup. launchProgram
 * notes the pid in a mutex-guarded list that its next call sweeps without blocking. runProgram
 * keeps the pid to itself, reads a pipe to its end and only then waits.
 */
#include "platform/os/process_launch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veltrane {

namespace {

// Programs started by launchProgram and not yet reaped. The editor's thread is the
// only caller in practice; the lock covers plug-in instances on other threads.
std::mutex launchedMutex;
std::vector<pid_t> launched;
constexpr std::size_t kLaunchedMax = 256;

// Waits on the listed pids one by one, not on -1, which would also take the exit status of
// children the host started itself.
void reapLaunched() {
    std::lock_guard<std::mutex> lock(launchedMutex);
    for (std::size_t i = 0; i < launched.size();) {
        int status = 0;
        const pid_t r = ::waitpid(launched[i], &status, WNOHANG);
        // ECHILD means the child was already reaped elsewhere; its pid must leave the list, since
        // the system may give the number to another process.
        if (r == launched[i] || (r < 0 && errno == ECHILD)) {
            // The last entry fills the gap, so i stays put to examine it next; the order of the
            // list carries no meaning.
            launched[i] = launched.back();
            launched.pop_back();
        } else {
            ++i;
        }
    }
}

bool isExecutableFile(const std::string& path) {
    struct stat st;
    // The regular-file test is needed because access with X_OK also succeeds on a folder that may
    // be searched.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Owns the two posix_spawn objects for one start. After the first failed step ok stays false and
// the remaining steps are skipped; spawn then starts nothing.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool ok = true;

    // childStdout < 0: /dev/null. quietStderr: /dev/null, else the host's.
    SpawnSetup(int childStdout, bool quietStderr, bool ownSession) {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
        // The child carries out these actions in the order they are added. Descriptor 0 is
        // replaced first, so childStdout must not be 0, and closing from 3 upwards comes last,
        // after the pipe has been copied onto 1.
        ok = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
        if (childStdout >= 0)
            ok = ok && ::posix_spawn_file_actions_adddup2(&actions, childStdout, 1) == 0;
        else
            ok = ok && ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0;
        if (quietStderr) ok = ok && ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // A host's audio devices, sockets and files opened without close-on-exec
        // stay with the host.
        ok = ok && ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
#endif
        // A blocked signal mask and ignored signals survive exec, so without both sets the child
        // would inherit whatever the host's calling thread had blocked or ignored.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        // The disposition of these two signals cannot be changed, so they are left out of the set.
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
        if (ownSession) flags |= POSIX_SPAWN_SETSID;
#else
        (void)ownSession;
#endif
        ok = ok && ::posix_spawnattr_setsigmask(&attr, &none) == 0;
        ok = ok && ::posix_spawnattr_setsigdefault(&attr, &all) == 0;
        ok = ok && ::posix_spawnattr_setflags(&attr, flags) == 0;
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    // A copy would destroy the same spawn objects twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Sets pid only when it returns true. The child sees argv[0] as the caller wrote it, while the
// file that runs is the resolved path.
bool spawn(const std::vector<std::string>& argv, int childStdout, bool quietStderr, bool ownSession, pid_t& pid) {
    if (argv.empty() || argv[0].empty()) return false;
    const std::string path = findProgram(argv[0]);
    if (path.empty()) return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers lead into the strings of argv, which must stay unchanged until posix_spawn
    // returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    SpawnSetup setup(childStdout, quietStderr, ownSession);
    if (!setup.ok) return false;
    // posix_spawn returns the error number itself, so the result is compared with 0 and errno is
    // not consulted.
    return ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, args.data(), environ) == 0;
}

// A descriptor at 3 or above, so that dup2 onto 1 in the child is never a no-op
// that keeps close-on-exec (a host may have closed its standard output).
int aboveStandard(int fd) {
    if (fd > 2) return fd;
    // Takes the lowest free descriptor from 3 up, so 1 may become 3; on failure the result is -1
    // and the original is closed all the same.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

}  // namespace

std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    const char* pathVar = std::getenv("PATH");
    // The default list serves only an unset PATH; one that is set but empty finds nothing.
    const std::string folders = pathVar != nullptr ? pathVar : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    // With "/usr/bin:/bin" (13 characters) the first pass takes 0 to 8, the second 9 to 13, and
    // begin = 14 then ends the loop.
    while (begin <= folders.size()) {
        std::size_t end = folders.find(':', begin);
        if (end == std::string::npos) end = folders.size();
        if (end > begin) {
            std::string candidate = folders.substr(begin, end - begin);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate)) return candidate;
        }
        begin = end + 1;
    }
    return {};
}

bool launchProgram(const std::vector<std::string>& argv) {
    reapLaunched();
    pid_t pid = 0;
    if (!spawn(argv, -1, true, true, pid)) return false;
    // Locked only now, because reapLaunched takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(launchedMutex);
    if (launched.size() < kLaunchedMax) launched.push_back(pid);
    return true;
}

bool openDocument(const std::string& path) {
    if (path.empty()) return false;
    // A relative name such as "-x" would reach xdg-open as an option.
    return launchProgram({"xdg-open", path[0] == '/' ? path : "./" + path});
}

ProgramRun runProgram(const std::vector<std::string>& argv, std::size_t maxOutput) {
    ProgramRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return run;
    fds[0] = aboveStandard(fds[0]);
    fds[1] = aboveStandard(fds[1]);
    // Either move may have failed alone, so whichever end is still open gets closed.
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0) ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
        return run;
    }
    pid_t pid = 0;
    // The parent's write end is closed right after the start whether it worked or not: while it
    // stayed open, the read loop below would never see end of file.
    run.started = spawn(argv, fds[1], true, false, pid);
    ::close(fds[1]);
    if (!run.started) {
        ::close(fds[0]);
        return run;
    }

    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Cannot wrap, as the output never grows past maxOutput. With maxOutput 5000, a first read
        // of 4096 leaves room for 904, and once room is 0 reading goes on but appends nothing.
        const std::size_t room = maxOutput - run.output.size();
        run.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    ::close(fds[0]);

    int status = 0;
    pid_t r;
    // Waiting comes after the pipe is drained; the other way round, a child blocked on a full pipe
    // would never end.
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // On failure status is still 0, which would read as a clean exit, so it is decoded only when
    // this child was really reaped.
    if (r == pid) {
        run.statusKnown = true;
        run.exited = WIFEXITED(status);
        run.exitStatus = run.exited ? WEXITSTATUS(status) : -1;
    }
    return run;
}

}  // namespace veltrane
