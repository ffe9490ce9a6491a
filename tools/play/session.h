#pragma once

// The player's session: the bank and the program in use when it ended, kept
// in the user's settings folder and read back at the next start. The bank is
// a bank file like any other (1024 records), so the panel's bank menu opens it
// too; the program is its number as text. Both are written by way of a
// temporary file and a rename.

#include <optional>
#include <string>
#include <vector>

namespace veltrane {

inline constexpr const char* kSessionBankFile = "player-bank.bnk";
inline constexpr const char* kSessionProgramFile = "player-program.txt";

struct Session {
    std::vector<char> bank;  // the bank image, as getState gives it
    int program = 0;
};

// Writes both files into `folder`, making it (0700) when it is missing.
bool saveSession(const std::string& folder, const Session& session, std::string& error);

// The session in `folder`; nullopt when there is none (a first start). A bank
// of another size than `bankBytes`, or a program outside 0..programCount-1, is
// not taken: `error` says why and the instrument starts as it would without.
std::optional<Session> loadSession(const std::string& folder, std::size_t bankBytes, int programCount,
                                   std::string& error);

}  // namespace veltrane
