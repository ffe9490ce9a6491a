#pragma once

// A JACK server of one test program's own: jackd on the dummy backend under a
// name no other test program uses, so test programs run in parallel, each with
// its own clock and graph. While it runs, JACK_DEFAULT_SERVER names it (for the
// clients of the test and the programs it starts) and JACK_NO_START_SERVER
// keeps any client from starting a server of its own.

#include <memory>
#include <string>

namespace veltrane::testing {

class JackDummyServer {
public:
    // Starts jackd --sync -n <name> -d dummy -r <rate> -p <period> and waits until it
    // accepts clients. Gives null when jackd is not installed or does not come
    // up within ten seconds; why() says which. An empty name picks one from the
    // process id and a counter. Start from the thread that will stop it: the
    // server is told to end when that thread ends, so a crashed test leaves
    // no server behind.
    static std::unique_ptr<JackDummyServer> start(unsigned rate = 48000, unsigned period = 256,
                                                  const std::string& name = "");
    static std::string why();  // the reason of the last failed start
    static bool installed();   // jackd is on PATH

    // Stops the server (SIGTERM, then SIGKILL after ten seconds) and gives the
    // environment back as it was.
    ~JackDummyServer();
    JackDummyServer(const JackDummyServer&) = delete;
    JackDummyServer& operator=(const JackDummyServer&) = delete;

    // Stops it now; true when it ended by itself on SIGTERM with status 0.
    bool stop();

    const std::string& name() const { return name_; }
    unsigned rate() const { return rate_; }
    unsigned period() const { return period_; }

private:
    JackDummyServer() = default;
    int pid_ = -1;
    std::string name_;
    unsigned rate_ = 0;
    unsigned period_ = 0;
    std::string logPath_;
    std::string previousServer_;
    bool hadServer_ = false;
    std::string previousNoStart_;
    bool hadNoStart_ = false;
    bool ownsEnvironment_ = false;  // set once the server took clients
};

}  // namespace veltrane::testing
