// The player's command line: its help, and the mistakes it refuses with a
// message and a status before any sound (a wrong option, a missing server, a
// program, file or parameter that does not exist).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/install_fixture.h"
#include "player_process.h"
#include "support/jack/dummy_server.h"
#include "support/requirements.h"

namespace veltrane::testing {
namespace {

// One run of the player: the arguments it gets, the exit status it must end with and a text its
// output must hold. `what` only labels a failure.
struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* says;
};

// The output is searched only after the wait, so a message printed just before the exit still
// counts. A run that had to be killed gives nullopt, which equals no status, so it fails here too.
void expectRun(const Case& c) {
    PlayerProcess player(c.args);
    ASSERT_TRUE(player.started());
    EXPECT_EQ(player.waitForExit(), c.status) << c.what << ":\n" << player.output();
    EXPECT_NE(player.output().find(c.says), std::string::npos) << c.what << ":\n" << player.output();
}

TEST(PlayerCommandLine, HelpAndWrongOptionsNeedNoServer) {
    // The player inherits the test's environment, so both variables must be set before it starts.
    // The second keeps the JACK library from starting a server by itself, which would spoil the
    // last case.
    ScopedEnv nowhere("JACK_DEFAULT_SERVER", "veltrane-no-such-server");
    ScopedEnv noStart("JACK_NO_START_SERVER", "1");
    const Case cases[] = {
        {"help", {"--help"}, 0, "--no-connect"},
        {"help names the session", {"--help"}, 0, "settings folder"},
        {"an unknown MIDI input", {"--midi", "usb"}, 2, "--midi"},
        {"an unknown option", {"--loud"}, 2, "see --help"},
        {"a parameter without a value", {"--param", "Volume"}, 1, "expected NAME=VALUE"},
        {"no server", {"--no-editor"}, 1, "cannot connect to JACK: no JACK server is running"},
    };
    for (const Case& c : cases) expectRun(c);
}

TEST(PlayerCommandLine, WhatDoesNotExistIsRefusedOnceTheServerAnswers) {
    VELTRANE_REQUIRE(JackDummyServer::installed(), "jackd is not installed (Debian package jackd2)");
    // A run without a server ends with status 1 as well, so below it is the text that tells these
    // refusals apart from a failed connection.
    auto server = JackDummyServer::start(44100, 256);
    ASSERT_NE(server, nullptr) << JackDummyServer::why();
    InstallFixture install;
    install.writeLibrary();
    // 204 bytes is 208896 / 1024: one program's share of a bank, not a whole one.
    writeFile(install.folder / "short.bnk", std::string(204, 'x'));
    const Case cases[] = {
        {"a program past the last", {"--no-editor", "--program", "1024"}, 1, "program 1024 does not exist"},
        {"a bank of the wrong size",
         {"--no-editor", "--bank", install.folder / "short.bnk"},
         1,
         "holds 204 bytes, and the plug-in takes a bank of 208896 bytes only"},
        {"a missing patch", {"--no-editor", "--patch", install.folder / "none.fxp"}, 1, "cannot read"},
        {"an unknown parameter", {"--no-editor", "--param", "Loudness=1"}, 1, "no parameter named \"Loudness\""},
    };
    for (const Case& c : cases) expectRun(c);
}

}  // namespace
}  // namespace veltrane::testing
