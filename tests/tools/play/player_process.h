#pragma once

// veltrane-play started by a test, its output (stdout and stderr together)
// collected as it comes, so a test can wait for a line such as the one that
// says it plays. Killed when the test ends without having waited for it.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::testing {

class PlayerProcess {
public:
    // The built player with these arguments, in the test's environment.
    explicit PlayerProcess(const std::vector<std::string>& args);
    ~PlayerProcess();
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // True once the output holds `text` at least `times` times.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit, int times = 1);
    std::string output();
    void signal(int number);
    // The exit status, or nullopt when it neither exited within the limit nor
    // ended normally (it is killed then).
    std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    int pid_ = -1;
    int outFd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
    bool exited_ = false;
};

inline constexpr auto kPlayerStartLimit = std::chrono::seconds(20);
inline constexpr const char* kPlayingLine = "playing as JACK client";

}  // namespace veltrane::testing
