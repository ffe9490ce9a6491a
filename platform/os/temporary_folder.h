#pragma once

#include <string>

namespace veltrane {

// A fresh folder of this process's own under the system's temporary folder,
// removed with everything in it when the object goes. Tools use it for settings
// and files that must not touch the user's own. Empty path() when it could not
// be made.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "veltrane");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Sets an environment variable of this process, for itself and the libraries
// and programs it starts afterwards. False when the system refuses.
bool setEnvironmentVariable(const std::string& name, const std::string& value);

}  // namespace veltrane
