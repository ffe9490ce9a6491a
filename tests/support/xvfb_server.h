#pragma once

#include <memory>
#include <string>

namespace guitest {

// A private X server for one test process: Xvfb on a display it picks itself
// (-displayfd), with DISPLAY pointed at it while it runs. start() gives null when
// Xvfb is not installed (why() says so) or does not come up within ten seconds.
class XvfbServer {
public:
    // withSharedMemory false starts the server without MIT-SHM, as a remote display is.
    static std::unique_ptr<XvfbServer> start(bool withSharedMemory = true, int width = 1024, int height = 768);
    static std::string why();  // the reason of the last failed start
    ~XvfbServer();

    const std::string& display() const { return display_; }

private:
    XvfbServer() = default;
    int pid_ = -1;
    std::string display_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
};

}  // namespace guitest
