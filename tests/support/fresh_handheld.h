// A fixture for tests on the simulated handheld: the handheld at power-on
// and the system's state as at program start before each test, and no guest
// error allowed after it. Tests of one program share one process, in any
// order, so every test that touches the system's state starts from here.
#pragma once

#include <gtest/gtest.h>

#include "platform/simulated/sim.h"

class FreshHandheld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The simulated handheld, the device layer, the tuning values and the
// launcher as they are when a process starts.
void reset_system_for_tests();

// Fails the running test for every guest error the SoC model has seen.
void expect_no_guest_errors();
