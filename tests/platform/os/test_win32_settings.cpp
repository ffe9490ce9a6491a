// The settings store on the real registry. Windows only: a Linux build compiles
// this file to nothing.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <string>

#include "platform/os/process_launch.h"
#include "platform/os/settings_store.h"
#include "platform/os/test_win32_support.h"

namespace veltrane {
namespace {

using testing::RegistryValueName;
using namespace std::string_literals;

const std::string kKeyForReg = "HKCU\\"s + kSettingsRegistryKey;

ProgramRun reg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"reg"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

// Data put in the value by the registry calls themselves, for what reg.exe
// cannot write.
void setRaw(const std::string& name, DWORD type, const std::string& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsRegistryKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                               static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

// Values seeded by another process with reg add reach readSetting unchanged;
// the awkward ones also check that the arguments reach reg.exe as they were.
TEST(Win32Settings, ValuesSeededWithRegAddAreRead) {
    const std::string values[] = {
        "C:\\Veltrane",
        "C:\\Program Files\\Quillfen\\Veltrane",
        "C:\\with \"quotes\" inside",
        "C:\\trailing backslash\\",
        "Z:\\\\server\\doubled\\\\backslashes",
        "",
    };
    for (const std::string& value : values) {
        RegistryValueName name;
        const ProgramRun run = reg({"add", kKeyForReg, "/v", name.name(), "/t", "REG_SZ", "/d", value, "/f"});
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.exitStatus, 0) << value;
        EXPECT_EQ(readSetting(name.name()), value);
    }
}

TEST(Win32Settings, WrittenValuesAreSeenByRegQuery) {
    RegistryValueName name;
    const std::string value = "C:\\Sound Sets\\bank 1.bnk";
    ASSERT_TRUE(writeSetting(name.name(), value));
    const ProgramRun run = reg({"query", kKeyForReg, "/v", name.name()});
    ASSERT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("REG_SZ"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(value), std::string::npos) << run.output;
    EXPECT_EQ(readSetting(name.name()), value);
}

// The read fills a buffer of 1024 bytes: 1023 characters and the NUL fit, one
// more does not, and is not read at all rather than cut.
TEST(Win32Settings, ValueLongerThanTheBufferIsNotRead) {
    struct Case {
        std::size_t length;
        bool read;
    };
    for (const Case c : {Case{1, true}, Case{1023, true}, Case{1024, false}, Case{5000, false}}) {
        RegistryValueName name;
        const std::string value(c.length, 'x');
        ASSERT_TRUE(writeSetting(name.name(), value));
        if (c.read) {
            EXPECT_EQ(readSetting(name.name()), value) << c.length;
        } else {
            EXPECT_FALSE(readSetting(name.name()).has_value()) << c.length;
        }
    }
}

// Registry data need not end with a NUL and need not be text: the read never
// runs past the data it got and ends the text at the first NUL.
TEST(Win32Settings, DataWithoutATerminatorOrWithAnInnerNul) {
    struct Case {
        DWORD type;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {REG_SZ, "abc"s, "abc"},
        {REG_SZ, "abc\0def\0"s, "abc"},
        {REG_BINARY, std::string(1024, 'a'), std::string(1024, 'a')},
        {REG_BINARY, "\x01\x02"s, "\x01\x02"},
        {REG_SZ, ""s, ""},
    };
    for (const Case& c : cases) {
        RegistryValueName name;
        setRaw(name.name(), c.type, c.bytes);
        EXPECT_EQ(readSetting(name.name()), c.expected) << c.bytes.size();
    }
}

TEST(Win32Settings, MissingAndUnusableNamesReadNothing) {
    RegistryValueName unset;
    EXPECT_FALSE(readSetting(unset.name()).has_value());
    // The empty name would be the key's default value.
    EXPECT_FALSE(readSetting("").has_value());
    EXPECT_FALSE(readSetting("Install\0Path"s).has_value());
}

// The same rules as on Linux, so the instrument behaves alike on both.
TEST(Win32Settings, RefusedWritesStoreNothing) {
    struct Case {
        std::string name;
        std::string value;
    };
    RegistryValueName base;
    const std::string n = base.name();
    const Case cases[] = {
        {"", "C:\\x"},
        {n + "=x", "C:\\x"},
        {"#" + n, "C:\\x"},
        {" " + n, "C:\\x"},
        {n, "C:\\x\nInstallPath=C:\\elsewhere"},
        {n, "C:\\x\r"},
        {n, "C:\\x\0y"s},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(writeSetting(c.name, c.value)) << c.name;
        if (!c.name.empty() && c.name.find('=') == std::string::npos) {
            EXPECT_FALSE(readSetting(c.name).has_value());
        }
    }
}

}  // namespace
}  // namespace veltrane

#endif  // _WIN32
