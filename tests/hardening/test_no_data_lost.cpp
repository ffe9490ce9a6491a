// No file of the user's is lost to a save that goes wrong: a disk that fills
// up under the write, a folder that cannot be written, or a process that dies
// in the middle. Bank, patch, controller map and settings each leave the
// earlier file whole, and a save that did not happen answers false.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library/controller_map.h"
#include "library/program_files.h"
#include "platform/os/scratch_env.h"
#include "platform/os/settings_store.h"

// What reached the disk, in order: every flush of a file's data, every rename
// and every link, taken by standing in front of the C library's calls for the
// whole test program. Recorded only while a test asks for it.
namespace disk_log {

struct Event {
    enum Kind { kFlush, kRename, kLink } kind;
    std::string from;  // the file flushed, renamed or linked, as its real path
    std::string to;
};

std::mutex mutex;
bool recording = false;
std::vector<Event> events;

std::string realPath(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(path, ignored).string();
}

// What a descriptor link names: the file's path, or for an unnamed file its
// folder and inode, the same for the flush and the link of one file.
std::string linkText(const char* link) {
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

void flushed(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const std::string file = linkText(link);
    if (file.empty()) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (recording) events.push_back({Event::kFlush, file, {}});
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace disk_log

extern "C" int fsync(int fd) {
    static const auto real = disk_log::next<int (*)(int)>("fsync");
    disk_log::flushed(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto real = disk_log::next<int (*)(int)>("fdatasync");
    disk_log::flushed(fd);
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto real = disk_log::next<int (*)(const char*, const char*)>("rename");
    {
        std::lock_guard<std::mutex> lock(disk_log::mutex);
        if (disk_log::recording)
            disk_log::events.push_back({disk_log::Event::kRename, disk_log::realPath(from), disk_log::realPath(to)});
    }
    return real(from, to);
}

// An unnamed file takes its name by a link from its descriptor's entry in /proc.
extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    static const auto real = disk_log::next<int (*)(int, const char*, int, const char*, int)>("linkat");
    {
        std::lock_guard<std::mutex> lock(disk_log::mutex);
        const std::string file =
            std::string(from).starts_with("/proc/self/fd/") ? disk_log::linkText(from) : disk_log::realPath(from);
        if (disk_log::recording) disk_log::events.push_back({disk_log::Event::kLink, file, disk_log::realPath(to)});
    }
    return real(fromFolder, from, toFolder, to, flags);
}

namespace veltrane::testing {
namespace {

constexpr int kCurrentProgram = 5;

// The plug-in as the file operations see it: a store of records that tell
// `tag` apart, and a dialog that answers `path`.
class FileHost final : public ProgramStoreHost {
public:
    FileHost(std::string path, int tag) : path_(std::move(path)) {
        for (int p = 0; p < kProgramCount; ++p) {
            ProgramRecord& r = store_[static_cast<std::size_t>(p)];
            std::snprintf(r.name, sizeof r.name, "%d %d", tag, p);
            for (int i = 0; i < kProgramParamCount; ++i) r.params[i] = static_cast<float>(tag * 1000 + p) + i / 100.0f;
        }
    }
    std::string image() const { return std::string(reinterpret_cast<const char*>(store_.data()), kBankImageBytes); }
    std::string patch() const {
        return std::string(reinterpret_cast<const char*>(&store_[kCurrentProgram]), kPatchImageBytes);
    }

    std::span<ProgramRecord, kProgramCount> programs() override { return store_; }
    int currentProgram() const override { return kCurrentProgram; }
    void setProgram(int) override {}
    void suspend() override {}
    void resume() override {}
    std::string installFolder() override { return {}; }
    std::optional<std::string> runFileSelector(FileAction) override { return path_; }
    std::string setDisplayName(int) override { return {}; }

private:
    std::string path_;
    std::array<ProgramRecord, kProgramCount> store_{};
};

std::string mapBytes(int32_t first) {
    std::string bytes;
    for (int i = 0; i < kControllerMapEntries; ++i)
        for (int k = 0; k < 4; ++k) bytes += static_cast<char>((static_cast<uint32_t>(first + i) >> (8 * k)) & 0xFF);
    return bytes;
}

std::vector<int32_t> mapOf(int32_t first) {
    std::vector<int32_t> map;
    for (int i = 0; i < kControllerMapEntries; ++i) map.push_back(first + i);
    return map;
}

constexpr const char* kSettingsKept = "InstallPath=/where/the/instrument/is\n";

// One kind of file the instrument saves: where it lives, what is there before,
// and a save of version 1 or 2 of its new contents.
struct Saved {
    std::string folder;  // the folder the file is written into
    std::string path;
    std::string earlier;
    std::function<std::string(int version)> contents;  // the file a successful save leaves
    std::function<bool(int version)> save;
};

struct Kind {
    const char* name;
    std::function<Saved(const ScratchFolder&)> make;
};
void PrintTo(const Kind& c, std::ostream* os) { *os << c.name; }

const Kind kKinds[] = {
    {"Bank",
     [](const ScratchFolder& scratch) {
         const std::string path = scratch / "Mine.bnk";
         return Saved{scratch.path(), path, FileHost(path, 0).image(),
                      [path](int v) { return FileHost(path, v).image(); },
                      [path](int v) {
                          FileHost host(path, v);
                          return saveBank(host);
                      }};
     }},
    {"Patch",
     [](const ScratchFolder& scratch) {
         const std::string path = scratch / "Mine.fxp";
         return Saved{scratch.path(), path, FileHost(path, 0).patch(),
                      [path](int v) { return FileHost(path, v).patch(); },
                      [path](int v) {
                          FileHost host(path, v);
                          return savePatch(host);
                      }};
     }},
    {"ControllerMap",
     [](const ScratchFolder& scratch) {
         const std::string folder = scratch.path();
         return Saved{folder, scratch / kControllerMapFileName, mapBytes(-1), [](int v) { return mapBytes(v * 100); },
                      [folder](int v) { return writeControllerMap(folder, mapOf(v * 100).data()); }};
     }},
    {"Settings",
     [](const ScratchFolder&) {
         // The settings folder of the sandbox the test sets up.
         const std::string folder = settingsFolder();
         auto text = [](const std::string& latest) { return kSettingsKept + ("LatestPath=" + latest + "\n"); };
         auto latest = [](int v) { return "/banks/version-" + std::to_string(v) + ".bnk"; };
         return Saved{folder, settingsFilePath(), text("/the/earlier/bank.bnk"),
                      [text, latest](int v) { return text(latest(v)); },
                      [latest](int v) { return writeSetting(kLatestPathSetting, latest(v)); }};
     }},
};

std::vector<std::string> entriesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class NoDataLost : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        saved = GetParam().make(scratch);
        std::filesystem::create_directories(saved.folder);
        writeFile(saved.path, saved.earlier);
        before = entriesIn(saved.folder);
    }

    void expectEarlierFileWhole() {
        EXPECT_EQ(readFile(saved.path), saved.earlier);
        EXPECT_EQ(entriesIn(saved.folder), before) << "a temporary file was left behind";
    }

    SettingsSandbox settings;  // before the kinds read the settings folder
    ScratchFolder scratch;
    Saved saved;
    std::vector<std::string> before;
};

// The disk fills up under the write: a file-size limit below the new file's
// size fails the write as a full disk does, after the temporary file exists.
TEST_P(NoDataLost, AFullDiskAnswersFalseAndKeepsTheEarlierFile) {
    const std::size_t room = saved.contents(1).size() / 2;
    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_limit;
    small.rlim_cur = room;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = saved.save(1);
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(ok);
    expectEarlierFileWhole();
}

// Makes a folder read-only for the calling thread; root, who writes anywhere,
// is made an ordinary user for file access on this thread meanwhile.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& folder) : folder_(folder) {
        // The ordinary user needs the way to the folder open, up to the
        // temporary folder the test's own folders are in, and no further.
        std::filesystem::path temporary = std::filesystem::temp_directory_path().lexically_normal();
        if (!temporary.has_filename()) temporary = temporary.parent_path();
        const std::filesystem::path relative = std::filesystem::path(folder).lexically_relative(temporary);
        if (!relative.empty() && *relative.begin() != "..")
            for (std::filesystem::path p = folder; p != temporary && p.has_relative_path(); p = p.parent_path())
                ::chmod(p.c_str(), 0755);
        ::chmod(folder.c_str(), 0555);
        if (::geteuid() == 0) {
            ::setfsuid(65534);
            asUser_ = true;
        }
        const std::string probe = folder + "/probe";
        const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        effective_ = fd < 0;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
        }
    }
    ~ReadOnlyFolder() {
        if (asUser_) ::setfsuid(0);
        ::chmod(folder_.c_str(), 0755);
    }
    bool effective() const { return effective_; }

private:
    std::string folder_;
    bool asUser_ = false;
    bool effective_ = false;
};

TEST_P(NoDataLost, AReadOnlyFolderAnswersFalseAndKeepsTheEarlierFile) {
    bool ok = true;
    {
        ReadOnlyFolder readOnly(saved.folder);
        if (!readOnly.effective()) GTEST_SKIP() << "this file system lets every user write";
        ok = saved.save(1);
    }
    EXPECT_FALSE(ok);
    expectEarlierFileWhole();
}

// A process that dies at any moment of a save, between the write and the
// rename among others: the file is the earlier one or a new one, whole, never a
// mixture or a part; and the next save still works.
TEST_P(NoDataLost, ASaveKilledAtAnyMomentLeavesAWholeFile) {
    const std::string versions[] = {saved.earlier, saved.contents(1), saved.contents(2)};
    std::mt19937 random(17);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int v = 1;; v = 3 - v) saved.save(v);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 8000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = readFile(saved.path);
        EXPECT_TRUE(now == versions[0] || now == versions[1] || now == versions[2])
            << "round " << round << ": " << now.size() << " bytes that are no version of the file";
    }
    EXPECT_TRUE(saved.save(2));
    EXPECT_EQ(readFile(saved.path), versions[2]);
}

// A rename is written to the disk's journal before the data of a file that was
// never flushed: after a power cut the name can lead to an empty file, and the
// earlier file is gone. The new file is flushed before it takes the name.
TEST_P(NoDataLost, TheNewFileReachesTheDiskBeforeItsName) {
    {
        std::lock_guard<std::mutex> lock(disk_log::mutex);
        disk_log::events.clear();
        disk_log::recording = true;
    }
    const bool ok = saved.save(1);
    std::vector<disk_log::Event> events;
    {
        std::lock_guard<std::mutex> lock(disk_log::mutex);
        disk_log::recording = false;
        events.swap(disk_log::events);
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(readFile(saved.path), saved.contents(1));

    // The file that took the target's name, followed back through the names it
    // had on the way (an unnamed file linked to a hidden name, then renamed).
    using disk_log::Event;
    const auto namedBy = [&](std::vector<Event>::iterator end, const std::string& name) {
        auto it = std::find_if(std::make_reverse_iterator(end), events.rend(),
                               [&](const Event& e) { return e.kind != Event::kFlush && e.to == name; });
        return it == events.rend() ? events.end() : std::prev(it.base());
    };
    auto placed = namedBy(events.end(), disk_log::realPath(saved.path));
    ASSERT_NE(placed, events.end()) << "the file was not put in place by a rename or a link";
    for (auto earlier = namedBy(placed, placed->from); earlier != events.end(); earlier = namedBy(placed, placed->from))
        placed = earlier;
    const bool flushedFirst = std::any_of(
        events.begin(), placed, [&](const Event& e) { return e.kind == Event::kFlush && e.from == placed->from; });
    EXPECT_TRUE(flushedFirst) << placed->from << " took its name unflushed";
}

INSTANTIATE_TEST_SUITE_P(Hardening, NoDataLost, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
}  // namespace veltrane::testing
