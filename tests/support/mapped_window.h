// A fixture for tests that drive registers without start-up: power-on state,
// the register window mapped as the system maps it, and no guest error
// allowed after the test.
#pragma once

#include "tests/support/fresh_handheld.h"

class MappedWindow : public FreshHandheld {
protected:
    void SetUp() override;
    volatile void *w = nullptr;
};
