#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace veltrane {

// Programs are started from an argument vector, never from a command line built
// for a shell, so no text in a path or a name can change what runs. Called on the
// editor's thread, never on the audio thread.
//
// Linux: posix_spawn. The child gets the host's environment, a default signal
// mask and dispositions, /dev/null as standard input and standard error (the
// instrument shows and logs no messages), and none of the host's other file
// descriptors.
//
// Windows: only .exe and .com files are started (a .bat or .cmd would be read by
// cmd.exe, which parses its command line by other rules). The arguments are
// quoted as the C runtime splits them again. launchProgram uses ShellExecuteA
// with no window shown; runProgram uses CreateProcessA with the NUL device as
// standard input and error, and without a console window.

// The executable file `name` in the folders of PATH (empty folders, which would
// mean the current folder, are skipped); a name holding a separator is taken as a
// path. Windows adds ".exe" to a name without that or ".com". Empty when there is
// none.
std::string findProgram(const std::string& name);

// Starts argv[0] (a path, or a name looked up by findProgram) with argv, its
// standard output to /dev/null (Linux) and without a window (Windows), in a
// session of its own, and returns once it runs, without waiting for it to end.
// On Linux children started so are reaped at later calls, so none lingers as a
// zombie for long. False when the program cannot be started.
bool launchProgram(const std::vector<std::string>& argv);

// Opens a document with the program the desktop associates with its kind and
// returns at once: xdg-open on Linux, ShellExecuteA "open" on Windows (which
// answers at once, with no dialog, when the document is missing). False when it
// cannot be handed over; whether a viewer then shows it is the desktop's business.
bool openDocument(const std::string& path);

struct ProgramRun {
    bool started = false;
    bool exited = false;  // ended by itself with exitStatus (not by a signal)
    int exitStatus = -1;
    bool statusKnown = false;  // false when the host reaped the child first (SIGCHLD ignored)
    std::string output;        // its standard output, at most maxOutput bytes
};

// Starts argv and waits until it ends, collecting its standard output. Output beyond maxOutput is read and dropped,
// so a talkative child never blocks on a full pipe.
ProgramRun runProgram(const std::vector<std::string>& argv, std::size_t maxOutput = 1 << 20);

}  // namespace veltrane
