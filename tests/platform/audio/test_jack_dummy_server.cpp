// The test fixture's JACK server: it takes clients at the rate and period asked
// for, under a name of its own, and is gone once stopped.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <cstdlib>
#include <string>

#include "support/jack/dummy_server.h"
#include "support/requirements.h"

namespace veltrane::testing {
namespace {

// Names no server, so libjack takes the one in JACK_DEFAULT_SERVER. JackNoStartServer keeps it
// from launching a jackd of its own, which lets a null result mean that no server answered.
jack_client_t* openClient(const char* name) {
    jack_status_t status{};
    return jack_client_open(name, JackNoStartServer, &status);
}

TEST(JackDummyServer, TakesClientsAtItsRateAndPeriodUnderItsOwnName) {
    VELTRANE_REQUIRE(JackDummyServer::installed(), "jackd is not installed (Debian package jackd2)");
    struct Case {
        unsigned rate, period;
    };
    // The rounds differ in both rate and period, so a server stuck on one setting fails one of
    // them. Each round's handle leaves scope before the next server starts.
    for (const Case c : {Case{48000, 256}, Case{44100, 64}}) {
        auto server = JackDummyServer::start(c.rate, c.period);
        ASSERT_NE(server, nullptr) << JackDummyServer::why();
        ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr);
        EXPECT_EQ(server->name(), std::getenv("JACK_DEFAULT_SERVER"));
        jack_client_t* client = openClient("fixture-check");
        // Has to stop the test, since the calls below use the client.
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(jack_get_sample_rate(client), c.rate);
        EXPECT_EQ(jack_get_buffer_size(client), c.period);
        // The dummy backend's ports, which a player connects to.
        EXPECT_NE(jack_port_by_name(client, "system:playback_1"), nullptr);
        EXPECT_NE(jack_port_by_name(client, "system:playback_2"), nullptr);
        jack_client_close(client);
    }
}

TEST(JackDummyServer, TwoServersOfOneProgramHaveDifferentNames) {
    VELTRANE_REQUIRE(JackDummyServer::installed(), "jackd is not installed (Debian package jackd2)");
    auto first = JackDummyServer::start(48000, 128);
    ASSERT_NE(first, nullptr) << JackDummyServer::why();
    auto second = JackDummyServer::start(44100, 128);
    ASSERT_NE(second, nullptr) << JackDummyServer::why();
    EXPECT_NE(first->name(), second->name());
    jack_status_t status{};
    // With two servers up, the environment can name only one, so the name is passed explicitly.
    // JackServerName is what makes libjack read the extra argument: flag and argument belong
    // together. Combining the flags gives an integer in C++, hence the cast.
    jack_client_t* a = jack_client_open("a", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                        first->name().c_str());
    ASSERT_NE(a, nullptr);
    // The rates tell the servers apart: a client that landed on the second one would read 44100.
    EXPECT_EQ(jack_get_sample_rate(a), 48000u);
    jack_client_close(a);
}

TEST(JackDummyServer, StopsCleanlyAndTakesNoClientsAfterwardsAndGivesTheEnvironmentBack) {
    VELTRANE_REQUIRE(JackDummyServer::installed(), "jackd is not installed (Debian package jackd2)");
    // One variable starts with a value and the other starts unset, so the checks at the end cover
    // both putting an old value back and removing a variable that was not there before.
    setenv("JACK_DEFAULT_SERVER", "before-the-fixture", 1);
    unsetenv("JACK_NO_START_SERVER");
    {
        // The inner block makes both server handles go out of scope before the environment is
        // examined, the restarted one first.
        auto server = JackDummyServer::start();
        ASSERT_NE(server, nullptr) << JackDummyServer::why();
        EXPECT_TRUE(server->stop());
        EXPECT_EQ(openClient("after-stop"), nullptr);
        // The same name again, as a server restart does.
        auto again = JackDummyServer::start(48000, 256, server->name());
        ASSERT_NE(again, nullptr) << JackDummyServer::why();
        jack_client_t* client = openClient("after-restart");
        EXPECT_NE(client, nullptr);
        // The expectation above does not end the test, so a null client can reach this line.
        if (client) jack_client_close(client);
    }
    ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr);
    EXPECT_STREQ(std::getenv("JACK_DEFAULT_SERVER"), "before-the-fixture");
    EXPECT_EQ(std::getenv("JACK_NO_START_SERVER"), nullptr);
    // Keeps this test's made-up server name from reaching later tests in the same process.
    unsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace
}  // namespace veltrane::testing
