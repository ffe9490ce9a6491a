/*
 * Checks the two ways of starting a program: runProgram waits and returns the output and exit
 * status, while launchProgram returns at once. The programs are small shell scripts written into a
 * scratch folder, and what they print or create shows what the child really received. The tests
 * cover arguments, exit status, the search along PATH, a cap on the output, and what the child
 * inherits. Some change the current folder, PATH or the signal mask of the test process and put
 * them back before they end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/os/process_launch.h"
#include "platform/os/scratch_env.h"
#include "platform/os/sleep.h"

namespace veltrane {
namespace {

using testing::readFile;
using testing::ScopedEnv;
using testing::ScratchFolder;
using testing::writeScript;

// Waits for a file another process writes; the bound only keeps a broken launch
// from hanging the suite.
bool waitForFile(const std::string& path) {
    // 1000 rounds of 10 ms make about ten seconds. It waits for the file to exist, not for its
    // contents to be complete.
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::exists(path)) return true;
        sleepMilliseconds(10);
    }
    return false;
}

TEST(ProcessLaunch, ArgumentsReachTheProgramVerbatim) {
    ScratchFolder folder;
    writeScript(folder / "echo-args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    // Words that a shell would split, expand or run. The script prints each argument in brackets,
    // so the empty one must show up as "[]" and none may vanish or merge.
    const std::vector<std::string> tricky = {
        "two words", "'quoted'", "\"double\"", "$(touch pwned)", "`touch pwned`", "a;touch pwned",
        "*",         "",         "-n",         "line\nbreak",
    };
    std::vector<std::string> argv = {folder / "echo-args"};
    std::string expected;
    for (const std::string& a : tricky) {
        argv.push_back(a);
        expected += "[" + a + "]";
    }
    const ProgramRun run = runProgram(argv);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.statusKnown);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, expected);
    // Had a shell run one of the touch commands, the file would lie in the current folder; the
    // scratch folder is checked as well.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
}

TEST(ProcessLaunch, ExitStatusAndMissingPrograms) {
    ScratchFolder folder;
    writeScript(folder / "fails", "printf partial; exit 3\n");
    const ProgramRun failed = runProgram({folder / "fails"});
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exitStatus, 3);
    // Output printed before a failing exit is kept.
    EXPECT_EQ(failed.output, "partial");

    EXPECT_FALSE(runProgram({folder / "missing"}).started);
    EXPECT_FALSE(runProgram({}).started);
    // Written without the execute bit: the file exists, yet neither function may report it as
    // started.
    testing::writeFile(folder / "not-executable", "#!/bin/sh\n");
    EXPECT_FALSE(runProgram({folder / "not-executable"}).started);
    EXPECT_FALSE(launchProgram({folder / "not-executable"}));
}

TEST(ProcessLaunch, ProgramsAreFoundOnPathButNeverInTheCurrentFolder) {
    ScratchFolder folder;
    writeScript(folder / "veltrane-probe", "printf found\n");
    const std::string cwd = std::filesystem::current_path();
    // The probe now lies in the current folder, so a search that read an empty PATH entry as
    // "here" would find it.
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    {
        // Empty PATH entries mean the current folder to a shell; here they mean nothing.
        ScopedEnv path("PATH", std::string("::/nonexistent:"));
        EXPECT_EQ(findProgram("veltrane-probe"), "");
        EXPECT_FALSE(runProgram({"veltrane-probe"}).started);
    }
    {
        // The folder is now named on PATH and the probe is found there, after an entry that
        // doesn't exist.
        ScopedEnv path("PATH", "/nonexistent:" + folder.path());
        EXPECT_EQ(findProgram("veltrane-probe"), folder / "veltrane-probe");
        EXPECT_EQ(runProgram({"veltrane-probe"}).output, "found");
    }
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

TEST(ProcessLaunch, OutputBeyondTheCapIsDroppedWithoutBlockingTheChild) {
    ScratchFolder folder;
    // 3 MiB through a 64 KiB pipe: the child only ends if the reader keeps reading.
    writeScript(folder / "talkative", "exec /bin/dd if=/dev/zero bs=65536 count=48 status=none\n");
    // The script writes 48 blocks of 65536 bytes, 3145728 in all, of which the first 1000 are
    // kept. The rest has to be read and dropped, or the child would block on a full pipe.
    const ProgramRun run = runProgram({folder / "talkative"}, 1000);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.size(), 1000u);
}

TEST(ProcessLaunch, ChildGetsNoHostDescriptorsAndNoBlockedSignals) {
    ScratchFolder folder;
    writeScript(folder / "inspect",
                "if [ -e /proc/self/fd/57 ]; then printf 'fd open;'; else printf 'fd closed;'; fi\n"
                "/bin/grep SigBlk /proc/self/status\n");
    const int fd = ::open("/dev/null", O_RDONLY);  // no close-on-exec, as a careless host opens
    ASSERT_GE(fd, 0);
    // Puts the descriptor at a fixed number that the script can look for. A copy made by dup2 has
    // no close-on-exec flag, so it would survive into the child unless the launch closes it.
    ASSERT_EQ(::dup2(fd, 57), 57);
    // A blocked signal stays blocked across fork and exec, so the launch has to clear the mask for
    // the child.
    sigset_t usr1, previous;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &previous);

    const ProgramRun run = runProgram({folder / "inspect"});

    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(57);
    ::close(fd);
    // The mask is printed in hexadecimal, one bit for each signal. With SIGUSR1 as number 10, an
    // inherited block would show as 0000000000000200.
    EXPECT_EQ(run.output, "fd closed;SigBlk:\t0000000000000000\n");
}

TEST(ProcessLaunch, LaunchReturnsWhileTheProgramStillRuns) {
    ScratchFolder folder;
    // The program waits for a file that the test writes only after launchProgram has
    // returned: a launch that waited for the program would never get there.
    writeScript(folder / "waits", "while [ ! -e \"$1\" ]; do /bin/sleep 0.01; done\n: > \"$2\"\n");
    // In the script, $1 is the "go" file it waits for and $2 the "done" file it creates
    // afterwards.
    ASSERT_TRUE(launchProgram({folder / "waits", folder / "go", folder / "done"}));
    testing::writeFile(folder / "go", "");
    EXPECT_TRUE(waitForFile(folder / "done"));
}

TEST(ProcessLaunch, SleepLastsAtLeastTheTimeAsked) {
    const auto start = std::chrono::steady_clock::now();
    sleepMilliseconds(30);
    // Just the lower bound is checked, as a busy machine may sleep longer. The steady clock is not
    // moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace veltrane
