// veltrane-play: the instrument as a standalone JACK program, for a player with
// a MIDI keyboard and no host.
#include <signal.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "library/install_path.h"
#include "platform/audio/jack_client.h"
#include "platform/midi/alsa_sequencer_input.h"
#include "platform/os/settings_store.h"
#include "tools/common/command_line.h"
#include "tools/play/instrument_options.h"
#include "tools/play/panel_window.h"
#include "tools/play/player.h"
#include "tools/play/session.h"

namespace {

using namespace veltrane;

constexpr const char* kProgram = "veltrane-play";
// The control thread's beat: the panel's idle and the checks for a signal, a
// closed window and a vanished server. Thirty a second is ample for a panel.
constexpr auto kIdleInterval = std::chrono::milliseconds(33);
// How often a lost JACK server is looked for again.
constexpr auto kReconnectInterval = std::chrono::seconds(1);
// How long a server that refuses the client at the start is asked again.
constexpr auto kRefusalPatience = std::chrono::seconds(5);

// A volatile sig_atomic_t is a type a signal handler may portably write; closing() polls it from
// the control thread.
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void requestStop(int) { stopRequested = 1; }

void say(const std::string& message) { std::cerr << kProgram << ": " << message << std::endl; }

int fail(const std::string& message) {
    say(message);
    return 1;
}

// An empty string means the option was not given. The program needs an optional instead, because 0
// is a valid program.
struct Options {
    std::string name = "veltrane";
    std::string midi = "jack";
    bool noConnect = false;
    bool noEditor = false;
    std::string folder;
    std::optional<int> program;
    std::string bank;
    std::string patch;
    std::vector<std::string> params;
};

// The factory library beside the program in a build or install tree:
// bin/veltrane-play next to Veltrane/.
std::string besideThisProgram(const char* argv0) {
    std::error_code ec;
    // The link gives the real path of the executable even when it was started through PATH or a
    // symlink; argv[0] serves only when the link cannot be read.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    // For /opt/v/bin/veltrane-play this gives /opt/v/Veltrane; the path is worked out as text and
    // may not exist.
    return (self.parent_path() / ".." / "Veltrane").lexically_normal().string();
}

// The order of precedence is --folder, then a non-empty stored setting, then the folder beside the
// program, which counts only if it holds sf.txt. If none applies, no override is set.
void chooseInstallFolder(const Options& o, const char* argv0) {
    if (!o.folder.empty()) {
        overrideInstallPath(o.folder);
        return;
    }
    if (readSetting(kInstallPathSetting).value_or("").empty()) {
        const std::string beside = besideThisProgram(argv0);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(beside) / "sf.txt", ec)) overrideInstallPath(beside);
    }
}

// Everything that lives for one connection to a JACK server.
struct Connection {
    std::unique_ptr<JackClient> client;
    // True between a successful activate and the stop. A client can be open but not yet active, as
    // it is between connect() and start().
    bool active = false;
};

// Runs the player from first connection to saved session. run() opens the client first, because
// its sample rate is needed to build the player, then starts audio and polls. A lost server or a
// changed rate leads back through start(), with a new player only if the rate differs.
class PlayerRun final {
public:
    PlayerRun(const Options& o, PluginState state) : options_(o), state_(std::move(state)) {}

    int run();

private:
    bool connect(bool firstTime);
    bool makePlayer(uint32_t rate, const Session* carried);
    bool start();
    void stopAudio();
    void idle();
    bool closing();
    int finish();

    // Held by reference, so the Options passed in must outlive this object.
    const Options& options_;
    PluginState state_;
    std::unique_ptr<Player> player_;
    std::unique_ptr<AlsaSequencerInput> alsa_;
    std::unique_ptr<PanelWindow> panel_;
    // Last, so that it goes first: no process callback runs once the rest goes.
    Connection jack_;
    uint32_t reportedBlock_ = 0;
    bool windowClosed_ = false;
};

bool PlayerRun::makePlayer(uint32_t rate, const Session* carried) {
    // The panel was opened on the old player's instrument, so it has to go before that player is
    // replaced.
    panel_.reset();
    player_ = std::make_unique<Player>(rate);
    SynthPlugin& instrument = player_->instrument();
    if (carried) {
        // A new rate: the state goes over to the new instrument as it was.
        instrument.setState(carried->bank.data(), static_cast<int32_t>(carried->bank.size()), false);
        instrument.setProgram(carried->program);
    } else {
        std::string error;
        const std::size_t bankBytes = instrument.getState(false).size();
        // A null result with an empty error starts quietly from the instrument's initial state;
        // with an error text it is only a warning, and playing goes on.
        if (auto last = loadSession(settingsFolder(), bankBytes, kProgramCount, error)) {
            instrument.setState(last->bank.data(), static_cast<int32_t>(last->bank.size()), false);
            instrument.setProgram(last->program);
        } else if (!error.empty()) {
            say("warning: " + error);
        }
        // Applied after the saved session so that the command line wins. The carried path skips
        // this, otherwise a rate change would undo what was altered while playing.
        if (!applyInstrumentOptions(instrument, state_, error)) {
            say(error);
            return false;
        }
        const std::string notice = instrument.libraryNotice();
        if (!notice.empty()) say("warning: " + notice);
    }
    if (!options_.noEditor) {
        std::string error;
        panel_ = PanelWindow::open(instrument, error);
        // Without a window the player still runs, and then only a signal ends it normally.
        if (!panel_) say("warning: " + error);
    }
    return true;
}

bool PlayerRun::start() {
    std::string error;
    // The player gets its client and ring before activation, since the process callback may run as
    // soon as the client is active. The ring is null when no ALSA port is open.
    player_->connect(jack_.client.get(), alsa_ ? &alsa_->ring() : nullptr);
    if (!jack_.client->activate(*player_, error)) {
        say(error);
        return false;
    }
    jack_.active = true;
    if (!options_.noConnect && !jack_.client->connectToPlayback(error)) say("warning: " + error);
    // Remembered so that idle() reports only a later change of block size.
    reportedBlock_ = jack_.client->bufferSize();
    say("playing as JACK client " + jack_.client->clientName() + " at " + std::to_string(jack_.client->sampleRate()) +
        " Hz, " + std::to_string(reportedBlock_) + " frames a block");
    return true;
}

void PlayerRun::stopAudio() {
    // The flag makes a second call harmless, and also a call after the client has been dropped.
    if (jack_.client && jack_.active) jack_.client->deactivate();
    jack_.active = false;
}

// The first time, a refusal is retried every 100 ms for up to 5 seconds and failure is reported.
// Later calls make a single silent attempt, because run() does the spacing and keeps the panel
// alive between them.
bool PlayerRun::connect(bool firstTime) {
    // A server that is there but refuses may be busy starting or with another
    // client: it is asked again for a few seconds. No server at all is said at once.
    const auto until = std::chrono::steady_clock::now() + kRefusalPatience;
    std::string error;
    bool noServer = false;
    while (!(jack_.client = JackClient::open(options_.name, error, &noServer))) {
        if (noServer || !firstTime || closing() || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!jack_.client && firstTime) say("cannot connect to JACK: " + error);
    return jack_.client != nullptr;
}

void PlayerRun::idle() {
    // The instrument takes blocks of any length: a new size needs only saying.
    if (player_ && player_->bufferSize() != 0 && player_->bufferSize() != reportedBlock_) {
        reportedBlock_ = player_->bufferSize();
        say("JACK now runs " + std::to_string(reportedBlock_) + " frames a block");
    }
    if (!panel_) return;
    panel_->idle();
    // The flag is never cleared, so the request outlasts the panel it came from.
    if (panel_->closeRequested()) windowClosed_ = true;
}

bool PlayerRun::closing() { return stopRequested || windowClosed_; }

int PlayerRun::run() {
    if (!connect(true)) return 1;
    if (!makePlayer(jack_.client->sampleRate(), nullptr)) return 1;
    if (options_.midi == "alsa") {
        std::string error;
        // BlockMidi::gather compares arrival times with JACK cycle starts, so the sequencer input
        // is given JACK's clock. The port is opened once and stays open across reconnections and
        // rate changes.
        alsa_ = AlsaSequencerInput::open(kProductName, &JackClient::now, error);
        if (!alsa_) return fail(error);
        say("ALSA sequencer port " + std::to_string(alsa_->client()) + ":" + std::to_string(alsa_->port()));
    }
    if (!start()) return 1;

    while (!closing()) {
        idle();
        std::this_thread::sleep_for(kIdleInterval);
        // Each pass ends in one of three ways: the server is gone and a new client is awaited, the
        // rate differs and audio is stopped, or nothing changed and the restart below is skipped.
        if (jack_.client->serverGone()) {
            // The client is dead with its server: wait for a new server and start again on it.
            say(jack_.client->shutdownReason() + "; waiting for the JACK server to come back (Ctrl-C ends)");
            jack_.active = false;
            jack_.client.reset();
            // Starting at the current time makes the first attempt follow after one idle interval,
            // about 33 ms; later ones are due at 1 s, 2 s and so on, while the panel is still
            // served every interval.
            auto nextTry = std::chrono::steady_clock::now();
            while (!closing() && !jack_.client) {
                idle();
                std::this_thread::sleep_for(kIdleInterval);
                if (std::chrono::steady_clock::now() < nextTry) continue;
                nextTry += kReconnectInterval;
                connect(false);
            }
            // The wait ended by a signal or a closed window. Leaving the loop still reaches
            // finish(), which saves the session without a client.
            if (!jack_.client) break;
            say("the JACK server is back");
        } else if (player_->rateDiffers()) {
            // The callback must stop before makePlayer() destroys the player it runs on.
            stopAudio();
        } else {
            continue;
        }
        // At an unchanged rate the same player, with its instrument and panel, is simply attached
        // to the client again.
        if (jack_.client->sampleRate() != player_->sampleRate()) {
            say("JACK now runs at " + std::to_string(jack_.client->sampleRate()) +
                " Hz: the instrument starts again at that rate");
            const std::span<const uint8_t> bank = player_->instrument().getState(false);
            // The bank is copied into a vector because the span owns nothing and the old
            // instrument is destroyed before its state is handed on.
            Session carried{std::vector<char>(bank.begin(), bank.end()), player_->instrument().currentProgram()};
            if (!makePlayer(jack_.client->sampleRate(), &carried)) return 1;
        }
        if (!start()) return 1;
    }
    return finish();
}

int PlayerRun::finish() {
    // Audio stops first, so no process callback runs while the state is read and saved.
    stopAudio();
    say(windowClosed_ ? "the window was closed" : "stopping");
    SynthPlugin& instrument = player_->instrument();
    const std::span<const uint8_t> bank = instrument.getState(false);
    Session last{std::vector<char>(bank.begin(), bank.end()), instrument.currentProgram()};
    std::string error;
    const bool saved = saveSession(settingsFolder(), last, error);
    // The panel closes while its instrument still exists. A failed save is reported only after the
    // window, client and port are closed, and makes the exit status 1.
    panel_.reset();
    jack_.client.reset();
    alsa_.reset();
    if (!saved) return fail("the session was not saved: " + error);
    say("saved bank and program " + std::to_string(last.program) + " to " + settingsFolder());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{
        "Plays the Veltrane instrument as a JACK client: MIDI in from a JACK port (and, with --midi alsa,\n"
        "from an ALSA sequencer port as well), stereo out to two JACK ports connected to the system's\n"
        "playback ports, the panel in a window of its own. On exit (the window closed, Ctrl-C, SIGTERM)\n"
        "the bank and the program are saved to the settings folder and restored at the next start.",
        kProgram};
    app.add_option("-n,--name", o.name, "JACK client name")->type_name("NAME")->capture_default_str();
    app.add_option("--midi", o.midi, "MIDI inputs: jack (the JACK port alone) or alsa (an ALSA sequencer port as well)")
        ->type_name("jack|alsa")
        ->capture_default_str()
        ->check(CLI::IsMember({"jack", "alsa"}).description(""));
    app.add_flag("--no-connect", o.noConnect, "Leave the outputs unconnected instead of connecting them to playback");
    app.add_flag("--no-editor", o.noEditor, "No panel window: for a headless machine");
    app.add_option("--folder", o.folder,
                   "Installation folder to play from (default: the InstallPath setting, else the Veltrane folder "
                   "beside this program's bin folder)")
        ->type_name("DIR");
    app.add_option("--program", o.program, "Program to select at start (0 is the first), after the saved session")
        ->type_name("N");
    app.add_option("--bank", o.bank, "Bank file to load at start in place of the saved bank")->type_name("FILE");
    app.add_option("--patch", o.patch, "Patch file loaded into the selected program, after --bank and --program")
        ->type_name("FILE");
    // Each --param takes exactly one value and all occurrences are kept, so "--param A=0.5 --param
    // B=1" yields two entries in that order.
    app.add_option("--param", o.params,
                   "Set a parameter by its name to VALUE, the number a VST 2 host sets (0 to 1); repeatable, "
                   "applied last")
        ->type_name("NAME=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    app.footer(
        "The JACK server is the one JACK_DEFAULT_SERVER names, else the default one; none is started.\n"
        "When the server goes away the player waits for it and carries on when it is back.\n"
        "Exit status: 0 after a clean stop with the session saved, 1 on an error, 2 on a wrong command line.");

    // A returned status means the program ends here with it; otherwise parsing succeeded and the
    // start goes on.
    if (const auto status = tools::parseCommandLine(app, argc, argv, kProgram)) return *status;

    PluginState state;
    state.bankFile = o.bank;
    state.program = o.program;
    state.patchFile = o.patch;
    state.parameterListHint = "veltrane-render --info lists them";
    std::string error;
    for (const std::string& p : o.params) {
        std::pair<std::string, float> parsed;
        // A malformed parameter ends the program before any JACK connection is tried.
        if (!parseParameter(p, parsed, error)) return fail(error);
        state.parameters.push_back(parsed);
    }

    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // SIGHUP is handled like the other two, so closing the terminal also ends in a saved session.
    // The handlers are in place before run(), so a signal also cuts short the first connection's
    // retries.
    sigaction(SIGHUP, &action, nullptr);

    chooseInstallFolder(o, argv[0]);
    try {
        PlayerRun player(o, std::move(state));
        return player.run();
    } catch (const std::exception& e) {
        // An exception ends with status 1 and bypasses finish(), so the session is not saved on
        // this path.
        return fail(e.what());
    }
}
