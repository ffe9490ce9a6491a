// Every plug-in these tests build or load reads its settings and installation
// folder from temporary folders and writes its controller map there, never
// beside the plug-in or in the user's home; programs the tests start inherit
// the same. Tests that need files of their own make an InstallFixture, which
// stands in front of this one for their duration. Every test program links
// support/sandbox/register_sandbox.cpp, which includes this once.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "integration/install_fixture.h"

namespace veltrane::testing {

class SandboxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<ScratchFolder>();
        homeEnv_ = std::make_unique<ScopedEnv>("HOME", home_->path());
        sandbox_ = std::make_unique<InstallFixture>();
    }
    void TearDown() override {
        sandbox_.reset();
        homeEnv_.reset();
        home_.reset();
    }

private:
    std::unique_ptr<ScratchFolder> home_;
    std::unique_ptr<ScopedEnv> homeEnv_;
    std::unique_ptr<InstallFixture> sandbox_;
};

// One registration per binary, however many files include this.
[[maybe_unused]] inline ::testing::Environment* const registeredSandbox =
    ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);

}  // namespace veltrane::testing
