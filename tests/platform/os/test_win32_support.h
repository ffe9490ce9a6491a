#pragma once

// Helpers for the Windows cases: a scratch folder removed afterwards, registry
// values private to one test process, and whole-file reads and writes.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace veltrane::testing {

// A process-wide counter keeps names apart within one test process; the process
// id keeps them apart between the test processes ctest runs side by side.
inline std::string uniqueTag() {
    static long counter = 0;
    return std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::InterlockedIncrement(&counter));
}

// A folder made afresh: a test that keeps a DLL loaded leaves its folder
// behind, under a name that a later process given the same id would pick.
class ScratchFolder {
public:
    ScratchFolder() {
        const std::filesystem::path temp = std::filesystem::temp_directory_path();
        do path_ = temp / ("veltrane-test-" + uniqueTag());
        while (!std::filesystem::create_directory(path_));
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string path() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A value name in the instrument's registry key that no other test uses, deleted
// afterwards. Tests that must share the real key with another process (reg.exe)
// use one, so parallel test processes never see each other's values.
class RegistryValueName {
public:
    RegistryValueName() : name_("VeltraneTest-" + uniqueTag()) {}
    ~RegistryValueName() {
        HKEY key = nullptr;
        if (::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quillfen\\Veltrane", 0, KEY_SET_VALUE, &key) ==
            ERROR_SUCCESS) {
            ::RegDeleteValueA(key, name_.c_str());
            ::RegCloseKey(key);
        }
    }
    RegistryValueName(const RegistryValueName&) = delete;
    RegistryValueName& operator=(const RegistryValueName&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// HKEY_CURRENT_USER of this process redirected to a fresh key of its own for the
// life of the object, so that the real InstallPath and LatestPath values are
// neither read nor overwritten. Code loaded into the process (the file-selector
// component) sees the same redirection; child processes do not.
class RegistrySandbox {
public:
    RegistrySandbox() : path_("Software\\VeltraneTests\\" + uniqueTag()) {
        if (::RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_,
                              nullptr) != ERROR_SUCCESS ||
            ::RegOverridePredefKey(HKEY_CURRENT_USER, root_) != ERROR_SUCCESS)
            throw std::runtime_error("cannot redirect HKEY_CURRENT_USER");
    }
    ~RegistrySandbox() {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegCloseKey(root_);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        ::RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

private:
    std::string path_;
    HKEY root_ = nullptr;
};

}  // namespace veltrane::testing
