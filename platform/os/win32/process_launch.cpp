/*
 * Starts other programs and opens documents through Win32. Both ways of starting a program turn
 * argv[0] into an existing file with findProgram and then quote the arguments with joinArguments,
 * so a failure in either step starts nothing. launchProgram and openDocument hand over to the
 * shell and do not wait for the program to end. runProgram creates the process itself, reads its
 * standard output from a pipe until the pipe ends, and only then waits for the exit status.
 */
#include "platform/os/process_launch.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/os/win32/win32_paths.h"

namespace veltrane {

namespace {

// Windows counts the closing NUL in this limit, so joinArguments compares strictly: 32766
// characters pass, 32767 do not.
constexpr std::size_t kLongestCommandLine = 32767;

bool endsWithNoCase(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    return text.size() >= n && ::_strnicmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

bool hasProgramExtension(const std::string& name) {
    return endsWithNoCase(name, ".exe") || endsWithNoCase(name, ".com");
}

// Only .exe and .com count as extensions here: "tool" becomes "tool.exe", and "tool.bat" becomes
// "tool.bat.exe", so a batch file is never found under its own name.
std::string withProgramExtension(const std::string& name) { return hasProgramExtension(name) ? name : name + ".exe"; }

bool isProgramFile(const std::string& path) { return hasProgramExtension(path) && win32::isRegularFile(path); }

// One argument as the C runtime's command-line splitting reads it back: quoted
// when it is empty or holds a blank or a quote; a quote and the backslashes
// before it, and backslashes before the closing quote, are escaped.
std::string quoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    for (std::size_t i = 0;; ++i) {
        // Each run of backslashes is held back until the character after it is known. In a\"b the
        // run is 1 and a quote follows, so 1 * 2 + 1 = 3 backslashes and the quote are written.
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, '\\');
            break;
        }
        if (arg[i] == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        out.push_back(arg[i]);
    }
    out.push_back('"');
    return out;
}

// The arguments from `first` on, quoted and joined; false when one holds a NUL,
// which no command line can carry, or the line grows too long.
bool joinArguments(const std::vector<std::string>& argv, std::size_t first, std::string& line) {
    line.clear();
    for (std::size_t i = first; i < argv.size(); ++i) {
        if (argv[i].find('\0') != std::string::npos) return false;
        // An empty argument is written as two quotes, so the line is empty only before the first
        // argument.
        if (!line.empty()) line.push_back(' ');
        line += quoteArgument(argv[i]);
    }
    return line.size() < kLongestCommandLine;
}

// Only these two handles reach the child, not every inheritable handle of the host.
struct InheritList {
    // Set only once the list is complete; null tells runProgram to start the child without it.
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
    std::vector<char> storage;
    // The attribute list keeps a pointer to this array instead of copying it, so the object must
    // stay alive and in place until CreateProcessA has returned.
    HANDLE handles[2];

    InheritList(HANDLE a, HANDLE b) : handles{a, b} {
        // The first call has no list to fill and only reports the bytes needed.
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        if (size == 0) return;
        storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                         nullptr)) {
            ::DeleteProcThreadAttributeList(list);
            return;
        }
        attributes = list;
    }
    ~InheritList() {
        if (attributes != nullptr) ::DeleteProcThreadAttributeList(attributes);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
};

}  // namespace

std::string findProgram(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return {};
    // A name with a folder or drive is checked where it points and never searched for in PATH.
    if (win32::namesAPath(name)) {
        const std::string path = withProgramExtension(win32::withBackslashes(name));
        return isProgramFile(path) ? path : std::string();
    }
    const char* pathVar = std::getenv("PATH");
    const std::string folders = pathVar != nullptr ? pathVar : "";
    const std::string file = withProgramExtension(name);
    std::size_t begin = 0;
    while (begin <= folders.size()) {
        std::size_t end = folders.find(';', begin);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(begin, end - begin);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        // Empty PATH entries, as in "a;;b" or after a trailing semicolon, are skipped and do not
        // stand for the current folder.
        if (!folder.empty()) {
            folder = win32::withBackslashes(folder);
            if (folder.back() != '\\') folder += '\\';
            if (isProgramFile(folder + file)) return folder + file;
        }
        begin = end + 1;
    }
    return {};
}

// The shell gets the program apart from its parameters, so joining starts at argument 1. True
// means the shell accepted the start, not that the program succeeded.
bool launchProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const std::string path = findProgram(argv[0]);
    std::string parameters;
    if (path.empty() || !joinArguments(argv, 1, parameters)) return false;
    const HINSTANCE result = ::ShellExecuteA(nullptr, "open", path.c_str(),
                                             parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_HIDE);
    // ShellExecuteA returns a number dressed as a handle: values up to 32 are errors.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

// The shell picks the program registered for the document, and its window is shown, unlike that of
// launchProgram.
bool openDocument(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const HINSTANCE result =
        ::ShellExecuteA(nullptr, "open", win32::withBackslashes(path).c_str(), "", nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

ProgramRun runProgram(const std::vector<std::string>& argv, std::size_t maxOutput) {
    ProgramRun run;
    if (argv.empty()) return run;
    const std::string path = findProgram(argv[0]);
    std::string line;
    if (path.empty() || !joinArguments(argv, 0, line)) return run;

    // Handles created with this can be inherited; the pipe's read end has that taken away again,
    // as it stays with the host.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return run;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // The child's input ends at once and its error output is dropped; only standard output is
    // collected.
    const HANDLE nul = ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) {
        ::CloseHandle(readEnd);
        ::CloseHandle(writeEnd);
        return run;
    }

    STARTUPINFOEXA startup{};
    // The plain size goes with the plain flags; both change together below when the handle list
    // exists.
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul;
    startup.StartupInfo.hStdOutput = writeEnd;
    startup.StartupInfo.hStdError = nul;
    InheritList inherit(nul, writeEnd);
    DWORD flags = CREATE_NO_WINDOW;
    if (inherit.attributes != nullptr) {
        startup.StartupInfo.cb = sizeof startup;
        startup.lpAttributeList = inherit.attributes;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION process{};
    // The command line includes argument 0, which the child reads as its own name, while the path
    // fixes which file runs. Inheritance must be on for the handle list to work.
    run.started = ::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                   &startup.StartupInfo, &process) != 0;
    // Our copies go, so the pipe ends when the child's copy does.
    ::CloseHandle(writeEnd);
    ::CloseHandle(nul);
    if (!run.started) {
        ::CloseHandle(readEnd);
        return run;
    }
    ::CloseHandle(process.hThread);

    char buffer[4096];
    DWORD n = 0;
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, so
    // waiting first could hang both.
    while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        // Output past the limit is still read but dropped. With maxOutput 5000 and two full reads,
        // 4096 bytes are kept, then 904, then none.
        const std::size_t room = maxOutput - run.output.size();
        run.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    ::CloseHandle(readEnd);

    DWORD status = 0;
    if (::WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(process.hProcess, &status)) {
        run.statusKnown = true;
        run.exited = true;
        run.exitStatus = static_cast<int>(status);
    }
    ::CloseHandle(process.hProcess);
    return run;
}

}  // namespace veltrane
