/*
 * Saves the player's bank and program number as two files and restores them together or not at
 * all. Saving replaces the bank first, then the number, and a failure at either step ends it with
 * a message. Loading checks both files before it hands back a Session, so the caller never gets a
 * bank without a valid program. When neither file exists, loading returns nullopt and leaves
 * `error` as the caller passed it.
 */
#include "tools/play/session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/os/file_replace.h"
#include "tools/common/instrument_state.h"

namespace veltrane {

namespace {

std::string inFolder(const std::string& folder, const char* name) {
    return (std::filesystem::path(folder) / name).string();
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool saveSession(const std::string& folder, const Session& session, std::string& error) {
    if (folder.empty()) {
        error = "no settings folder is known (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot make " + folder + ": " + ec.message();
        return false;
    }
    // create_directories leaves the mode of an existing folder alone, so the mode is set on each
    // save. A failure here lands in ec, which is not looked at again, and the save goes on.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    const std::string bank = inFolder(folder, kSessionBankFile);
    if (!replaceFileContents(bank, session.bank.data(), session.bank.size(), 0600)) {
        error = "cannot write " + bank + ": " + std::strerror(errno);
        return false;
    }
    const std::string program = inFolder(folder, kSessionProgramFile);
    const std::string text = std::to_string(session.program) + "\n";
    if (!replaceFileContents(program, text.data(), text.size(), 0600)) {
        error = "cannot write " + program + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::optional<Session> loadSession(const std::string& folder, std::size_t bankBytes, int programCount,
                                   std::string& error) {
    if (folder.empty()) return std::nullopt;
    const std::string bankPath = inFolder(folder, kSessionBankFile);
    const std::string programPath = inFolder(folder, kSessionProgramFile);
    // A first start means that both are missing; one file alone goes on to the reads below.
    if (!exists(bankPath) && !exists(programPath)) return std::nullopt;

    Session session;
    // Read up to a limit well past a bank, so a wrong size is told as it is.
    if (!readWholeFile(bankPath, std::max<std::size_t>(bankBytes, 1u << 20), session.bank, error)) return std::nullopt;
    if (session.bank.size() != bankBytes) {
        error = bankPath + " holds " + std::to_string(session.bank.size()) + " bytes, not the " +
                std::to_string(bankBytes) + " of a bank; the last session is not restored";
        return std::nullopt;
    }
    std::vector<char> text;
    if (!readWholeFile(programPath, 64, text, error)) return std::nullopt;
    const std::string number(text.begin(), text.end());
    char* end = nullptr;
    errno = 0;
    const long program = std::strtol(number.c_str(), &end, 10);
    // The digits must be followed by the end of the text or a newline: "12" and a newline give 12,
    // while "12x" and an empty file are refused.
    const bool whole = end != number.c_str() && (*end == '\0' || *end == '\n');
    // errno catches a number too large for long. With a programCount of 128, 127 passes and 128
    // does not.
    if (!whole || errno != 0 || program < 0 || program >= programCount) {
        error = programPath + " names no program of 0 to " + std::to_string(programCount - 1) +
                "; the last session is not restored";
        return std::nullopt;
    }
    session.program = static_cast<int>(program);
    return session;
}

}  // namespace veltrane
