/*
 * Each test runs between a full reset and a check that turns the recorded guest errors into test
 * failures. A test that needs the region calls map_region_as_start_up itself, after the reset,
 * which clears wiz_region_base and the block table.
 */
#include "tests/support/fresh_handheld.h"

#include <fcntl.h>
#include <sys/mman.h>

#include "device/wiz.h"
#include "platform/regs.h"
#include "platform/sys.h"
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

void map_region_as_start_up()
{
    int fd = sys_open("/dev/mem", O_RDWR);
    ASSERT_GE(fd, 0);
    void *region = sys_mmap(nullptr, REGION_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, PHYS_REGION);
    ASSERT_NE(region, MAP_FAILED);
    wiz_region_base = (uint8_t *)region;
    for (uint32_t page = 0; page < 4; page++)
        region_reserve(PHYS_REGION + page * WIZ_PAGE_BYTES, WIZ_PAGE_BYTES);
    // 0x2A96000 + 0x56A000 = 0x3000000, so this stretch ends exactly where the region kept by
    // start-up does.
    region_reserve(0x2A96000, 0x56A000);
    sys_close(fd);
}
