#include "support/jack/dummy_server.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/program_path.h"

namespace veltrane::testing {

namespace {

std::string lastFailure;

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// JACK keeps one shared-memory registry for all the servers of a user, and a
// server that starts or stops while another does can leave a client of a third
// with a segment pulled from under it (a bus error). Test programs that run at
// once, this project's and any other that uses this fixture, take turns here.
class MachineWideTurn {
public:
    MachineWideTurn() : fd_(open("/tmp/veltrane-jack-fixture.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~MachineWideTurn() {
        if (fd_ >= 0) close(fd_);  // releases the lock
    }
    MachineWideTurn(const MachineWideTurn&) = delete;
    MachineWideTurn& operator=(const MachineWideTurn&) = delete;

private:
    int fd_;
};

void quiet(const char*) {}
void toStderr(const char* message) { std::fprintf(stderr, "%s\n", message); }

// jack_client_open with JackNoStartServer answers once the server's socket
// takes clients.
bool acceptsClients(const std::string& server) {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(
        "veltrane-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, server.c_str());
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
}

// Waits up to `limit` for the child to end; true with its status when it did.
bool waitFor(int pid, std::chrono::milliseconds limit, int& status) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        const int rc = waitpid(pid, &status, WNOHANG);
        if (rc == pid) return true;
        if (rc < 0) return false;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::string JackDummyServer::why() { return lastFailure; }

bool JackDummyServer::installed() { return !findProgramOnPath("jackd").empty(); }

std::unique_ptr<JackDummyServer> JackDummyServer::start(unsigned rate, unsigned period, const std::string& name) {
    const std::string jackd = findProgramOnPath("jackd");
    if (jackd.empty()) {
        lastFailure = "jackd is not installed (Debian package jackd2)";
        return nullptr;
    }
    static std::atomic<int> counter{0};
    auto server = std::unique_ptr<JackDummyServer>(new JackDummyServer());
    server->name_ = name.empty() ? "veltrane-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) : name;
    server->rate_ = rate;
    server->period_ = period;

    const char* tmp = std::getenv("TMPDIR");
    std::string logTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/veltrane-jackd-XXXXXX";
    const int logFd = mkstemp(logTemplate.data());
    if (logFd < 0) {
        lastFailure = "cannot make a log file for jackd";
        return nullptr;
    }
    server->logPath_ = logTemplate;

    // Synchronous: each cycle waits for every client, so a loaded test machine
    // delays a cycle rather than running it without a late client, and what a
    // test measures at a frame stays at that frame.
    std::vector<std::string> args = {
        jackd, "--no-realtime",       "--sync", "-n", server->name_, "-d", "dummy", "-r", std::to_string(rate),
        "-p",  std::to_string(period)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const MachineWideTurn turn;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(logFd);
        lastFailure = "fork failed";
        return nullptr;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(logFd, 1);
        dup2(logFd, 2);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        execv(jackd.c_str(), argv.data());
        _exit(127);
    }
    close(logFd);
    server->pid_ = pid;

    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool up = false;
    while (!up && std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            server->pid_ = -1;
            lastFailure = "jackd ended before it took clients: " + readAll(server->logPath_);
            return nullptr;
        }
        up = acceptsClients(server->name_);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    jack_set_error_function(toStderr);
    jack_set_info_function(quiet);
    if (!up) {
        lastFailure = "jackd did not take clients within ten seconds: " + readAll(server->logPath_);
        return nullptr;  // the destructor stops it
    }

    if (const char* s = std::getenv("JACK_DEFAULT_SERVER")) {
        server->hadServer_ = true;
        server->previousServer_ = s;
    }
    if (const char* s = std::getenv("JACK_NO_START_SERVER")) {
        server->hadNoStart_ = true;
        server->previousNoStart_ = s;
    }
    setenv("JACK_DEFAULT_SERVER", server->name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    server->ownsEnvironment_ = true;
    return server;
}

bool JackDummyServer::stop() {
    if (pid_ <= 0) return false;
    const MachineWideTurn turn;
    kill(pid_, SIGTERM);
    int status = 0;
    bool clean = false;
    if (waitFor(pid_, std::chrono::seconds(10), status)) {
        clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return clean;
}

JackDummyServer::~JackDummyServer() {
    stop();
    if (!logPath_.empty()) unlink(logPath_.c_str());
    if (!ownsEnvironment_) return;
    if (hadServer_)
        setenv("JACK_DEFAULT_SERVER", previousServer_.c_str(), 1);
    else
        unsetenv("JACK_DEFAULT_SERVER");
    if (hadNoStart_)
        setenv("JACK_NO_START_SERVER", previousNoStart_.c_str(), 1);
    else
        unsetenv("JACK_NO_START_SERVER");
}

}  // namespace veltrane::testing
