#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace veltrane {

// Programs are started with posix_spawn and an argument vector: no shell ever reads
// a command line, so no text in a path or a name can change what runs. The child
// gets the host's environment, a default signal mask and dispositions, /dev/null
// as standard input and standard error (the instrument shows and logs no
// messages), and none of the host's other file descriptors.
// Called on the editor's thread, never on the audio thread.

// The executable file `name` in the folders of PATH (empty folders, which would
// mean the current folder, are skipped); a name holding a slash is taken as a path.
// Empty when there is none.
std::string findProgram(const std::string& name);

// Starts argv[0] (a path, or a name looked up by findProgram) with argv, its
// standard output to /dev/null, in a session of its own, and returns once it
// runs, without waiting for it to end. Children started so are
// reaped at later calls, so none lingers as a zombie for long. False when the
// program cannot be started.
bool launchProgram(const std::vector<std::string>& argv);

struct ProgramRun {
    bool started = false;
    bool exited = false;  // ended by itself with exitStatus (not by a signal)
    int exitStatus = -1;
    bool statusKnown = false;  // false when the host reaped the child first (SIGCHLD ignored)
    std::string output;    // its standard output, at most maxOutput bytes
};

// Starts argv and waits until it ends, collecting its standard output. Output beyond maxOutput is read and dropped,
// so a talkative child never blocks on a full pipe.
ProgramRun runProgram(const std::vector<std::string>& argv, std::size_t maxOutput = 1 << 20);

}  // namespace veltrane
