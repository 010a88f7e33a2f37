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

// Maps the reserved region through /dev/mem and reserves the stretches
// start-up keeps (the four display pages, and up to 0x3000000), as wiz_init
// does, for tests of the allocator without the rest of start-up. A failed
// map fails the test.
void map_region_as_start_up();
