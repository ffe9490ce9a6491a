#pragma once

// Cases that need a program or package of the machine skip without it, and say
// which; under CI=true they fail instead, since CI installs everything the
// tests need and a skipped case there would hide a missing install step.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace veltrane::testing {

inline bool underContinuousIntegration() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace veltrane::testing

// Use in a test body or SetUp: VELTRANE_REQUIRE(found, "xdotool is not installed (Debian package xdotool)");
#define VELTRANE_REQUIRE(available, why)                          \
    if (available) {                                              \
    } else if (::veltrane::testing::underContinuousIntegration()) \
        FAIL() << "required under CI=true: " << why;              \
    else                                                          \
        GTEST_SKIP() << why
