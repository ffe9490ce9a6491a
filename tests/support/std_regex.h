// <regex> for tests. GCC 12 reports std::regex's own std::function members as
// maybe uninitialized when built with the sanitizers (a false positive inside
// <regex>); the warning is silenced for the files that include this.
#pragma once
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
