#include "tests/support/fresh_handheld.h"

void expect_no_guest_errors()
{
    for (const sim::GuestError &error : sim::guest_errors())
        ADD_FAILURE() << "guest error: " << sim::describe(error);
}

void FreshHandheld::SetUp() { sim::reset(); }

void FreshHandheld::TearDown() { expect_no_guest_errors(); }
