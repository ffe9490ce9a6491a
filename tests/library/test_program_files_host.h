/*
 * Supplies the shared parts for tests of program storage: a recording host, recognisable records
 * and files in a folder that removes itself. A test fills the host's store with tagged records,
 * hands the host to the code under test, and compares bytes from the store, a built image or a
 * file. Those comparisons work because the store, the images and the files share the same record
 * layout.
 */
#pragma once

// A stand-in for the plug-in behind ProgramStoreHost: an in-memory store that
// records selections, suspension and dialogs, and a temporary folder for files.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "library/program_store_host.h"

namespace veltrane::test {

class FakeProgramStoreHost : public ProgramStoreHost {
public:
    std::array<ProgramRecord, kProgramCount> store{};
    int current = 0;
    std::string folder;
    std::optional<std::string> dialogAnswer;  // what every dialog answers
    std::map<int, std::string> displayNames;  // set -> display name

    std::vector<int> selections;  // every setProgram, in order
    std::vector<FileAction> dialogs;
    std::vector<int> askedSets;
    int suspends = 0;
    int resumes = 0;
    bool selectedWhileRunning = false;  // a setProgram outside suspend/resume

    // The span refers to the live store, so code under test changes the very records that a test
    // inspects.
    std::span<ProgramRecord, kProgramCount> programs() override { return store; }
    int currentProgram() const override { return current; }
    void setProgram(int program) override {
        // A number outside the store is dropped before anything is recorded, so it appears neither
        // in the selections nor as the current program.
        if (program < 0 || program >= kProgramCount) return;
        // Equal counters mean that no suspend is open. After one suspend and no resume they
        // differ, and selecting is accepted.
        if (suspends == resumes) selectedWhileRunning = true;
        current = program;
        selections.push_back(program);
    }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    std::string installFolder() override { return folder; }
    std::optional<std::string> runFileSelector(FileAction dialog) override {
        dialogs.push_back(dialog);
        return dialogAnswer;
    }
    std::string setDisplayName(int set) override {
        // The request is noted before the lookup, so sets without a name show up in the list too.
        askedSets.push_back(set);
        auto it = displayNames.find(set);
        return it == displayNames.end() ? std::string() : it->second;
    }

    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(store.data()); }
    std::vector<unsigned char> image() const { return std::vector<unsigned char>(bytes(), bytes() + sizeof(store)); }
};

// Every record different: name "<tag> <n>", parameter i = tag * 10000 + n + i / 100.
inline ProgramRecord distinctRecord(int tag, int n) {
    ProgramRecord r;
    // Clearing the whole record sets the bytes behind the name's end to zero, so two records with
    // the same tag and number match byte for byte.
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.name, sizeof r.name, "%d %d", tag, n);
    // The hundredths stay apart in a float even for tag 7, where neighbouring values near 70000
    // lie about 0.008 apart.
    for (int i = 0; i < kProgramParamCount; ++i) r.params[i] = tag * 10000.0f + n + i / 100.0f;
    return r;
}

inline void fillDistinct(FakeProgramStoreHost& host, int tag) {
    for (int p = 0; p < kProgramCount; ++p) host.store[p] = distinctRecord(tag, p);
}

// An image of count records, as fillDistinct gives programs 0..count-1.
inline std::vector<unsigned char> distinctImage(int tag, int count) {
    std::vector<unsigned char> out(static_cast<std::size_t>(count) * sizeof(ProgramRecord));
    for (int n = 0; n < count; ++n) {
        const ProgramRecord r = distinctRecord(tag, n);
        std::memcpy(out.data() + n * sizeof r, &r, sizeof r);
    }
    return out;
}

// The range is not checked: first and first + count must stay within the store.
inline std::vector<unsigned char> recordBytes(const FakeProgramStoreHost& host, int first, int count) {
    const unsigned char* b = host.bytes() + first * sizeof(ProgramRecord);
    return std::vector<unsigned char>(b, b + count * sizeof(ProgramRecord));
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in this very string, so the path can be
        // taken from it afterwards.
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // The overload with an error code reports failure without throwing, as a destructor must
        // not throw.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, while the other object might still be
    // using it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names in the folder, to catch temporaries left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            out.push_back(entry.path().filename().string());
        // Directory order is unspecified, so sorting lets tests compare against a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

// An existing file is replaced, but missing parent folders are not created. The stream closes on
// return, so the file can be read straight afterwards.
inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<unsigned char> readBytes(const std::string& path) {
    // A file that cannot be opened yields an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace veltrane::test
