// Every plug-in these tests build reads its settings and installation folder
// from temporary folders and writes its controller map there, never beside the
// test program. Tests that need files of their own make an InstallFixture,
// which stands in front of this one for their duration.
// Include it from one file of each test binary that builds plug-ins.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "integration/install_fixture.h"

namespace veltrane::testing {

class SandboxEnvironment : public ::testing::Environment {
public:
    void SetUp() override { sandbox_ = std::make_unique<InstallFixture>(); }
    void TearDown() override { sandbox_.reset(); }

private:
    std::unique_ptr<InstallFixture> sandbox_;
};

// One registration per binary, however many files include this.
[[maybe_unused]] inline ::testing::Environment* const registeredSandbox =
    ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);

}  // namespace veltrane::testing
