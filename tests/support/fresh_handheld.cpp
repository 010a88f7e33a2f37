#include "tests/support/fresh_handheld.h"

#include "tests/support/system_reset.h"

void expect_no_guest_errors()
{
    for (const sim::GuestError &error : sim::guest_errors())
        ADD_FAILURE() << "guest error: " << sim::describe(error);
}

void reset_system_for_tests()
{
    // The handheld first: its reset releases a sound thread held in a sync,
    // which the device layer's reset then joins.
    sim::reset();
    wiz_reset_for_tests();
    tune_reset_for_tests();
    launcher_reset_for_tests();
}

void FreshHandheld::SetUp() { reset_system_for_tests(); }

void FreshHandheld::TearDown() { expect_no_guest_errors(); }
