// A fixture for tests on the simulated handheld: power-on state before each
// test, and no guest error allowed after it.
#pragma once

#include <gtest/gtest.h>

#include "platform/simulated/sim.h"

class FreshHandheld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Fails the running test for every guest error the SoC model has seen.
void expect_no_guest_errors();
