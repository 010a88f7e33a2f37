/*
 * Maps the register window after the base reset and fails on null.
 */
#include "tests/support/mapped_window.h"

void MappedWindow::SetUp()
{
    FreshHandheld::SetUp();
    w = sim::map_window();
    ASSERT_NE(w, nullptr);
}
