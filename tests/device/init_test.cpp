// Start-up and shut-down: messages, register order and values, the block
// table, the sound device and mixer, the failures, the depth switch and the
// CPU clock.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "device/wiz.h"
#include "platform/regs.h"
#include "platform/simulated/display.h"
#include "tests/support/display_helpers.h"
#include "tests/support/fresh_handheld.h"

namespace {

// Runs start-up, shut-down, the depth switch and the CPU clock against the simulated handheld,
// then checks the register log, the device calls, the printed text and the memory left behind. The
// fixtures build on one another: StartUp wraps wiz_init and keeps its output, while ShutDown and
// DisplayMode run it in SetUp and clear the log, so their tests see just the traffic that follows.
// The order of this table is itself under test, because start-up must read the registers in it and
// shut-down must write them back in it.
const uint32_t saved_offsets[15] = {
    MLC_L0_ADDRESS, MLC_L1_ADDRESS, MLC_L0_CONTROL, MLC_L1_CONTROL, MLC_L0_HEXTENT,
    MLC_L0_VEXTENT, MLC_L1_HEXTENT, MLC_L1_VEXTENT, MLC_SCREEN_SETTING, MLC_L0_HSTRIDE,
    MLC_L0_VSTRIDE, MLC_L1_HSTRIDE, MLC_L1_VSTRIDE, DPC_CONTROL, MLC_SCREEN_SIZE,
};

class StartUp : public FreshHandheld {
protected:
    // Returns wiz_init's result and leaves the printed text in out. Each call replaces out, so a
    // test that starts up twice sees the second text alone.
    int init(int bpp = 8, int rate = 22050, int bits = 16, int stereo = 0)
    {
        // 99 is neither the 0 of success nor the -1 of failure, so a call that never assigned the
        // result cannot pass for either.
        int result = 99;
        out = stdout_of([&] { result = wiz_init(bpp, rate, bits, stereo); });
        return result;
    }
    std::string out;
};

TEST_F(StartUp, PrintsTheLineAroundTheTuningReport)
{
    ASSERT_EQ(init(), 0);
    // rfind with position 0 can match at the very start only, which makes it a prefix test.
    ASSERT_EQ(out.rfind("wiz_init()... ", 0), 0u) << out;
    // The opening text takes 14 characters and the closing "OK\n" takes 3. The subtraction below
    // is unsigned and would wrap on anything shorter than 17, hence an ASSERT here.
    ASSERT_GE(out.size(), 17u);
    EXPECT_EQ(out.substr(out.size() - 3), "OK\n") << out;
    std::string middle = out.substr(14, out.size() - 17);
    EXPECT_EQ(middle.rfind("applied: ", 0), 0u) << out;
}

TEST_F(StartUp, LeavesLayerOneOnShowingItsClearedFirstPage)
{
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(sim::peek(MLC_L1_ADDRESS), WIZ_L1_FIRST_PAGE);
    EXPECT_EQ(sim::peek(MLC_L1_CONTROL), MLC_FORMAT_PALETTE_L1 | MLC_LAYER_COMMIT);
    EXPECT_EQ(sim::latched(MLC_L1_CONTROL), MLC_FORMAT_PALETTE_L1 | MLC_LAYER_COMMIT);
    EXPECT_EQ(sim::latched(MLC_L0_CONTROL), MLC_FORMAT_PALETTE_L0 | MLC_LAYER_COMMIT);
    EXPECT_EQ(sim::latched(MLC_L1_ADDRESS), WIZ_L1_FIRST_PAGE);
    // Both halves hold the size less one: 0xEF is 239 for the height and 0x13F is 319 for the
    // width.
    EXPECT_EQ(sim::latched(MLC_SCREEN_SIZE), 0x00EF013Fu);
    for (int k = 0; k < 256; k++) {
        EXPECT_EQ(wiz_palette[k].colour, k == 255 ? 0xFFFF : 0) << k;
        EXPECT_EQ(sim::taken_palette()[k], k == 255 ? 0xFFFF : 0) << k;
    }
    for (int i = 0; i < 4 * WIZ_PAGE_BYTES; i++)
        ASSERT_EQ(sim::region()[i], 0) << i;
    // The word that the clock test below expects for 533 MHz.
    EXPECT_EQ(sim::peek(CLK_CPU_PLL), 0x0024B100u);
    EXPECT_TRUE(sim::window_mapped());
    auto open = sim::open_devices();
    // Sorted so that the comparison doesn't depend on the order of opening. /dev/fb0 is absent
    // because start-up closes it again before it returns.
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open, (std::vector<std::string>{"/dev/dsp", "/dev/mem", "/dev/mixer"}));
}

TEST_F(StartUp, ClearsPagesThatHeldPixels)
{
    // The region's memory outlives a reset within a process (a reset zeroes
    // it), so map it once, reset, then dirty it before the start-up under test.
    ASSERT_EQ(init(), 0);
    reset_system_for_tests();
    // The 16 bytes past the fourth page act as a guard: they must still hold 0x5A afterwards,
    // which catches a clear that runs too far.
    memset(sim::region(), 0x5A, 4 * WIZ_PAGE_BYTES + 16);
    ASSERT_EQ(init(), 0);
    for (int i = 0; i < 4 * WIZ_PAGE_BYTES; i++)
        ASSERT_EQ(sim::region()[i], 0) << i;
    // Only the four pages are cleared.
    for (int i = 4 * WIZ_PAGE_BYTES; i < 4 * WIZ_PAGE_BYTES + 16; i++)
        ASSERT_EQ(sim::region()[i], 0x5A) << i;
}

TEST_F(StartUp, SavesTheFifteenRegistersFirstThenSetsTheClock)
{
    ASSERT_EQ(init(), 0);
    const auto &log = sim::access_log();
    // Fifteen saving reads, the PLL write, and the read and write that set the update bit in the
    // mode register make 18, the highest index used below being 17.
    ASSERT_GE(log.size(), 18u);
    for (int i = 0; i < 15; i++) {
        EXPECT_FALSE(log[i].write) << i;
        EXPECT_EQ(log[i].offset, saved_offsets[i]) << i;
        // DPC_CONTROL is accessed as 16 bits, the other fourteen as 32.
        EXPECT_EQ(log[i].width, saved_offsets[i] == DPC_CONTROL ? 16 : 32) << i;
    }
    EXPECT_TRUE(log[15].write && log[15].offset == CLK_CPU_PLL && log[15].value == 0x0024B100u);
    EXPECT_TRUE(!log[16].write && log[16].offset == CLK_MODE);
    EXPECT_TRUE(log[17].write && log[17].offset == CLK_MODE && (log[17].value & CLK_MODE_UPDATE));
}

// The layer controller writes of the layer setup, in order, from the
// power-on state (control words 0x4432D000 and 0x4432D020).
std::vector<std::pair<uint32_t, uint32_t>> expected_setup(bool wide)
{
    uint32_t l0 = wide ? MLC_FORMAT_RGB565_L0 : MLC_FORMAT_PALETTE_L0;
    uint32_t l1 = wide ? MLC_FORMAT_RGB565_L1 : MLC_FORMAT_PALETTE_L1;
    // Bytes per pixel, which is also the horizontal stride. The vertical stride is one row of 320
    // pixels, so 320 bytes at 8 bits and 640 at 16.
    uint32_t px = wide ? 2 : 1;
    // The extents are committed while the control words still hold the power-on RGB565 format, so
    // those two writes carry it at either depth. The new format is then written without the commit
    // bit and again with it, and the strides need a further commit of their own. These 20 writes
    // are common to both depths.
    std::vector<std::pair<uint32_t, uint32_t>> writes = {
        {MLC_SCREEN_SIZE, 0x00EF013F}, {MLC_TOP_CONTROL, 0x8},
        {MLC_SCREEN_SETTING, 0}, {MLC_TOP_CONTROL, 0x8},
        {MLC_L0_HEXTENT, 319}, {MLC_L0_VEXTENT, 239}, {MLC_L0_CONTROL, MLC_FORMAT_RGB565_L0 | 0x10},
        {MLC_L1_HEXTENT, 319}, {MLC_L1_VEXTENT, 239}, {MLC_L1_CONTROL, MLC_FORMAT_RGB565_L1 | 0x10},
        {MLC_L0_CONTROL, l0}, {MLC_L0_CONTROL, l0 | 0x10}, {MLC_L0_HSTRIDE, px}, {MLC_L0_VSTRIDE, 320 * px},
        {MLC_L0_CONTROL, l0 | 0x10},
        {MLC_L1_CONTROL, l1}, {MLC_L1_CONTROL, l1 | 0x10}, {MLC_L1_HSTRIDE, px}, {MLC_L1_VSTRIDE, 320 * px},
        {MLC_L1_CONTROL, l1 | 0x10},
    };
    if (!wide) {
        // A palette word has the index in its top byte and the colour in its low 16 bits, so entry
        // 255 goes out as 0xFF00FFFF. One commit after the loop covers all 256 words.
        for (uint32_t k = 0; k < 256; k++)
            writes.push_back({MLC_L1_PALETTE, (k << 24) | (k == 255 ? 0xFFFF : 0)});
        writes.push_back({MLC_L1_CONTROL, l1 | 0x10});
    }
    // Each rewind is an address write followed by that layer's commit, layer 0 first. The full
    // list comes to 24 writes at 16 bits and 281 at 8 bits.
    writes.push_back({MLC_L0_ADDRESS, WIZ_L0_FIRST_PAGE});
    writes.push_back({MLC_L0_CONTROL, l0 | 0x10});
    writes.push_back({MLC_L1_ADDRESS, WIZ_L1_FIRST_PAGE});
    writes.push_back({MLC_L1_CONTROL, l1 | 0x10});
    return writes;
}

TEST_F(StartUp, SetsUpTheLayersInOrderForEitherDepth)
{
    for (int bpp : {8, 16}) {
        // The expected control words assume the power-on state, so the second depth must not
        // inherit what the first one left in the registers.
        sim::reset();
        ASSERT_EQ(init(bpp), 0);
        auto writes = writes_between(0x4000, 0x40FF);
        auto expected = expected_setup(bpp == 16);
        // Stops on a length mismatch, since the loop below indexes both lists by the expected
        // length.
        ASSERT_EQ(writes.size(), expected.size()) << bpp << "\n" << describe(writes);
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_EQ(writes[i].offset, expected[i].first) << bpp << " #" << i;
            EXPECT_EQ(writes[i].value, expected[i].second) << bpp << " #" << i;
        }
    }
}

// The layer setup ends with a 100 ms sleep, after both rewinds; nothing else
// in start-up or the depth switch takes time on a clock that does not move.
TEST_F(StartUp, SleepsATenthOfASecondAfterTheRewinds)
{
    // With the automatic step off, reading the clock doesn't advance it, so the whole difference
    // measured here comes from sleeping.
    sim::set_clock_auto_step(0);
    sim::set_clock(0);
    // Starts at 1 so that the check for 0 fails if the observer never hears a write to the layer 1
    // control register.
    uint32_t at_last_write = 1;
    // Overwritten at each such write, so what remains is the time of the last one, the commit of
    // layer 1's rewind.
    sim::set_access_observer([&](const sim::Access &access) {
        if (access.write && access.offset == MLC_L1_CONTROL)
            at_last_write = sim::clock_now();
    });
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(at_last_write, 0u);
    EXPECT_EQ(sim::clock_now(), 100000u);
    stdout_of([] { wiz_display_mode(16); });
    // The observer holds a reference to a local variable, so it is removed before that variable
    // goes out of scope.
    sim::set_access_observer(nullptr);
    // The depth switch starts at 100000, does its last commit without time passing, and then
    // sleeps to 200000.
    EXPECT_EQ(at_last_write, 100000u);
    EXPECT_EQ(sim::clock_now(), 200000u);
}

TEST_F(StartUp, ReservesThePagesAndTheStretchAboveThem)
{
    ASSERT_EQ(init(), 0);
    for (int k = 0; k < WIZ_BLOCK_COUNT; k++) {
        // An entry at the start of a run holds the run's length in 1024-byte blocks; the entries
        // inside the run stay 0. Four pages of 150 blocks fill 0 to 599, and the stretch of 5544
        // from block 600 ends at block 6144.
        int32_t expected = k == 0 || k == 150 || k == 300 || k == 450 ? 150 : k == 600 ? 5544 : 0;
        ASSERT_EQ(wiz_block_table[k], expected) << k;
    }
}

TEST_F(StartUp, ConfiguresTheSoundDeviceAndTheMixer)
{
    struct Case {
        int rate, bits, stereo;
        int32_t sent_rate;
    } cases[] = {{22050, 16, 0, 22050}, {11025, 16, 0, 22050}, {44100, 8, 1, 44100}, {0, 16, 1, 22050}};
    // Rates of 11025 and 0 are both sent as 22050, while 44100 goes through unchanged. Bits and
    // stereo are passed on as given.
    for (const Case &c : cases) {
        sim::reset();
        // Any value other than 100 would do; it proves that start-up sets the volume itself. It
        // comes after the reset so that the reset cannot disturb it.
        wiz_volume = 37;
        ASSERT_EQ(init(8, c.rate, c.bits, c.stereo), 0);
        const auto &requests = sim::requests();
        ASSERT_EQ(requests.size(), 5u);   // the framebuffer's, then four
        EXPECT_EQ(requests[0].device, "/dev/fb0");
        struct Want {
            const char *device;
            unsigned long request;
            int32_t word;
        } want[] = {
            {"/dev/dsp", 0xC0045005, c.bits},
            {"/dev/dsp", 0xC0045003, c.stereo},
            {"/dev/dsp", 0xC0045002, c.sent_rate},
            {"/dev/mixer", 0xC0044D04, 0x5050},
        };
        // The sound device gets bits, stereo and rate in that order, and each request carries
        // exactly one word.
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(requests[1 + i].device, want[i].device) << c.rate << " #" << i;
            EXPECT_EQ(requests[1 + i].request, want[i].request) << c.rate << " #" << i;
            EXPECT_EQ(requests[1 + i].words, (std::vector<int32_t>{want[i].word})) << c.rate << " #" << i;
        }
        EXPECT_EQ(wiz_volume, 100);
    }
}

// The device files in the order the handheld's system opens them, each in
// its mode, and shut-down closing them the other way round.
TEST_F(StartUp, OpensTheDeviceFilesInOrderAndShutDownClosesThemInReverse)
{
    ASSERT_EQ(init(), 0);
    stdout_of(wiz_deinit);
    struct Want {
        bool open;
        const char *device;
        // The closing rows hold 0 as filler, as the mode is compared for opens only.
        int mode;
    } want[] = {
        {true, "/dev/mem", O_RDWR},    {true, "/dev/fb0", O_RDWR},    {false, "/dev/fb0", 0},
        {true, "/dev/dsp", O_WRONLY},  {true, "/dev/mixer", O_WRONLY}, {false, "/dev/mixer", 0},
        {false, "/dev/dsp", 0},        {false, "/dev/mem", 0},
    };
    const std::vector<sim::DeviceCall> calls = sim::device_calls();
    // A missing or an extra call stops the test here, before the loop indexes the table.
    ASSERT_EQ(calls.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < calls.size(); i++) {
        EXPECT_EQ(calls[i].open, want[i].open) << i;
        EXPECT_EQ(calls[i].device, want[i].device) << i;
        EXPECT_TRUE(calls[i].ok) << i;
        if (want[i].open) {
            // O_ACCMODE keeps just the read/write mode, so additional open flags don't fail the
            // comparison.
            EXPECT_EQ(calls[i].flags & O_ACCMODE, want[i].mode) << i;
        }
    }
}

TEST_F(StartUp, WithoutTheSoundDeviceTheThreeRequestsFailAndStartUpGoesOn)
{
    sim::set_device_present("/dev/dsp", false);
    ASSERT_EQ(init(), 0);
    size_t fmt = out.find("Error in SNDCTL_DSP_SETFMT\n");
    size_t stereo = out.find("Error in SNDCTL_DSP_STEREO\n");
    size_t speed = out.find("Error in SNDCTL_DSP_SPEED\n");
    ASSERT_NE(fmt, std::string::npos) << out;
    ASSERT_NE(stereo, std::string::npos) << out;
    ASSERT_NE(speed, std::string::npos) << out;
    EXPECT_TRUE(fmt < stereo && stereo < speed);
    EXPECT_EQ(out.substr(out.size() - 3), "OK\n");
    // The three failed sound requests are not recorded, which leaves the framebuffer's and the
    // mixer's.
    ASSERT_EQ(sim::requests().size(), 2u);
    EXPECT_EQ(sim::requests()[1].device, "/dev/mixer");
}

TEST_F(StartUp, WithoutTheMixerNothingIsSaid)
{
    sim::set_device_present("/dev/mixer", false);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    // The framebuffer's request and the three for sound; the one for the mixer is gone without a
    // message.
    EXPECT_EQ(sim::requests().size(), 4u);
}

TEST_F(StartUp, WithoutTheRegisterWindowNothingElseIsTouched)
{
    sim::set_device_present("/dev/mem", false);
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(out, "wiz_init()... Could not mmap hardware registers\n");
    // The window must be mapped before the first register read, so a failure here leaves even the
    // saving reads undone.
    EXPECT_TRUE(sim::access_log().empty());
    EXPECT_TRUE(sim::requests().empty());
    EXPECT_TRUE(sim::open_devices().empty());
    EXPECT_FALSE(sim::window_mapped());
}

TEST_F(StartUp, WithoutTheReservedRegionItGivesUpBeforeAnyDisplayChange)
{
    sim::set_region_map_fails(true);
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(out, "wiz_init()... Could not mmap reserved memory\n");
    // Only the saved registers were read and the CPU clock set.
    EXPECT_TRUE(writes_between(0x3000, 0x40FF).empty());
    EXPECT_TRUE(sim::requests().empty());
    EXPECT_TRUE(sim::open_devices().empty());
    // By this point the window had been mapped and used, so the failure path has to unmap it and
    // close /dev/mem again.
    EXPECT_FALSE(sim::window_mapped());
    // A failed start-up leaves no pointers into the region and no reserved blocks behind.
    EXPECT_EQ(wiz_region_base, nullptr);
    EXPECT_EQ(wiz_layers[1].draw_page, nullptr);
    for (int k = 0; k < WIZ_BLOCK_COUNT; k++)
        ASSERT_EQ(wiz_block_table[k], 0) << k;
}

TEST_F(StartUp, ReservingRoundsUpToWholeBlocksAndGivesTheAddressInTheRegion)
{
    ASSERT_EQ(init(), 0);
    struct Case {
        uint32_t address, size;
        int32_t blocks;
    } cases[] = {
        {0x02A96000, 0x56A000, 5544}, {0x03000000, 0, 0},    {0x03000400, 1, 1},
        {0x03000800, 1024, 1},        {0x03000C00, 1025, 2}, {0x03001400, 3 * 1024 + 1, 4},
    };
    for (const Case &c : cases) {
        // The block number is the distance from the region's base divided by 1024: 0x02A96000 lies
        // 614400 bytes in, which is entry 600.
        uint32_t entry = (c.address - PHYS_REGION) / 1024;
        wiz_block_table[entry] = 77;                        // overwritten whatever it held
        wiz_block_table[entry + 1] = 55;                    // inside the run: left alone
        void *pointer = region_reserve(c.address, c.size);
        EXPECT_EQ(pointer, sim::region() + (c.address - PHYS_REGION)) << c.size;
        // A size of 1025 takes 2 blocks and 3073 takes 4. A size of 0 records 0 blocks and still
        // yields the address.
        EXPECT_EQ(wiz_block_table[entry], c.blocks) << c.size;
        EXPECT_EQ(wiz_block_table[entry + 1], 55) << c.size;
        wiz_block_table[entry + 1] = 0;
    }
    EXPECT_EQ(region_reserve(0x2A96000, 0x56A000), sim::region() + 614400);
}

class ShutDown : public StartUp {
protected:
    // The values are preset before start-up because that is when the registers are saved; set
    // later, they would not be the ones written back.
    void SetUp() override
    {
        StartUp::SetUp();
        // Distinct values, so that each written back value shows where it came from.
        for (int i = 0; i < 15; i++)
            sim::preset(saved_offsets[i], saved_offsets[i] == DPC_CONTROL ? 0xBEEF : 0x01000000u + 0x11 * i);
        ASSERT_EQ(init(), 0);
        // Each page gets its own non-zero fill, so a clear that misses either page shows up.
        memset(wiz_layers[1].first_page, 0x33, WIZ_PAGE_BYTES);
        memset(wiz_layers[1].second_page, 0x44, WIZ_PAGE_BYTES);
        sim::clear_log();
    }
};

TEST_F(ShutDown, ClearsLayerOneWritesTheSavedValuesBackAndCommits)
{
    std::string said = stdout_of(wiz_deinit);
    EXPECT_EQ(said, "wiz_deinit()... OK\n");
    const auto &log = sim::access_log();
    // Nine accesses for clearing layer 1, three for each of its steps, then fifteen restoring
    // writes, then a read and a write for each of the three commits.
    ASSERT_EQ(log.size(), 9u + 15u + 6u) << describe(log);
    // Clearing layer 1: flip, flip, rewind.
    for (int i = 0; i < 9; i++)
        EXPECT_TRUE(log[i].offset == MLC_L1_ADDRESS || log[i].offset == MLC_L1_CONTROL) << describe(log[i]);
    for (int i = 0; i < 15; i++) {
        const sim::Access &a = log[9 + i];
        EXPECT_TRUE(a.write) << i;
        EXPECT_EQ(a.offset, saved_offsets[i]) << i;
        EXPECT_EQ(a.width, saved_offsets[i] == DPC_CONTROL ? 16 : 32) << i;
        // Register i comes back as 0x01000000 + 0x11 * i, so the last one, number 14, is
        // 0x010000EE. DPC_CONTROL, number 13, has to fit 16 bits and uses 0xBEEF.
        EXPECT_EQ(a.value, saved_offsets[i] == DPC_CONTROL ? 0xBEEFu : 0x01000000u + 0x11 * i) << i;
    }
    // Restored settings reach the panel only at a commit, so these come after all fifteen writes.
    // Each sets its bit on top of the value read, keeping the restored control word.
    const uint32_t commits[3][2] = {{MLC_L0_CONTROL, 0x10}, {MLC_L1_CONTROL, 0x10}, {MLC_TOP_CONTROL, 0x8}};
    for (int i = 0; i < 3; i++) {
        const sim::Access &read = log[24 + 2 * i], &write = log[25 + 2 * i];
        EXPECT_TRUE(!read.write && read.offset == commits[i][0]) << i;
        EXPECT_TRUE(write.write && write.offset == commits[i][0] && write.value == (read.value | commits[i][1])) << i;
    }
    for (int i = 0; i < WIZ_PAGE_BYTES; i++) {
        ASSERT_EQ(wiz_layers[1].first_page[i], 0) << i;
        ASSERT_EQ(wiz_layers[1].second_page[i], 0) << i;
    }
    EXPECT_EQ(wiz_draw_page(), wiz_layers[1].first_page);
    EXPECT_FALSE(sim::window_mapped());
    EXPECT_TRUE(sim::open_devices().empty());
}

// Every buffered output stream is written out, not only standard output:
// the process is replaced right afterwards.
TEST_F(ShutDown, WritesOutEveryBufferedStream)
{
    std::string path = testing::TempDir() + "korvalen_deinit_XXXXXX";
    // mkstemp replaces the six X's in place, so it needs the string's own writable buffer.
    int fd = mkstemp(&path[0]);
    ASSERT_GE(fd, 0);
    close(fd);
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // Short enough to stay in the stream's buffer, so nothing reaches the file until something
    // flushes it.
    fputs("still in the buffer", file);
    // Not through stdout_of: taking captured output back flushes every stream.
    wiz_deinit();
    // Read back before fclose, which would flush the buffer itself and hide a shut-down that did
    // not.
    std::ifstream written(path);
    std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    fclose(file);
    unlink(path.c_str());
    EXPECT_EQ(text, "still in the buffer");
}

class DisplayMode : public StartUp {
protected:
    void SetUp() override
    {
        StartUp::SetUp();
        ASSERT_EQ(init(), 0);
        // Moves the layer off its state after start-up, so that the rewind done by the depth
        // switch can be observed.
        wiz_flip();
        memset(wiz_layers[1].first_page, 0x33, WIZ_PAGE_BYTES);
        memset(wiz_layers[1].second_page, 0x44, WIZ_PAGE_BYTES);
        memset(wiz_layers[0].first_page, 0x55, 16);
        for (int k = 0; k < 256; k++)
            wiz_palette[k] = {(uint16_t)(k * 3), 0};
        sim::clear_log();
    }
};

TEST_F(DisplayMode, SixteenBitsSwitchesBothLayersAndLeavesThePalette)
{
    stdout_of([] { wiz_display_mode(16); });
    EXPECT_EQ(sim::latched(MLC_L0_CONTROL), MLC_FORMAT_RGB565_L0 | 0x10);
    EXPECT_EQ(sim::latched(MLC_L1_CONTROL), MLC_FORMAT_RGB565_L1 | 0x10);
    EXPECT_EQ(sim::latched(MLC_L0_HSTRIDE), 2u);
    EXPECT_EQ(sim::latched(MLC_L0_VSTRIDE), 640u);
    EXPECT_EQ(sim::latched(MLC_L1_HSTRIDE), 2u);
    EXPECT_EQ(sim::latched(MLC_L1_VSTRIDE), 640u);
    // At 16 bits the palette port stays untouched, and the table in memory keeps its k * 3
    // colours.
    EXPECT_TRUE(writes_between(MLC_L1_PALETTE, MLC_L1_PALETTE).empty());
    for (int k = 0; k < 256; k++)
        ASSERT_EQ(wiz_palette[k].colour, k * 3) << k;
    // Layer 1 blanked and both layers rewound; layer 0's pixels stay.
    for (int i = 0; i < WIZ_PAGE_BYTES; i++) {
        ASSERT_EQ(wiz_layers[1].first_page[i], 0) << i;
        ASSERT_EQ(wiz_layers[1].second_page[i], 0) << i;
    }
    EXPECT_EQ(wiz_layers[0].first_page[0], 0x55);
    EXPECT_EQ(sim::peek(MLC_L1_ADDRESS), WIZ_L1_FIRST_PAGE);
    EXPECT_EQ(wiz_draw_page(), wiz_layers[1].first_page);
    EXPECT_EQ(wiz_layers[0].draw_page, wiz_layers[0].first_page);
}

TEST_F(DisplayMode, EightBitsResetsThePalette)
{
    stdout_of([] { wiz_display_mode(16); });
    // Drops the traffic of the first switch, so the 256 port writes counted below belong to the
    // return to 8 bits.
    sim::clear_log();
    stdout_of([] { wiz_display_mode(8); });
    EXPECT_EQ(sim::latched(MLC_L1_CONTROL), MLC_FORMAT_PALETTE_L1 | 0x10);
    EXPECT_EQ(sim::latched(MLC_L1_VSTRIDE), 320u);
    EXPECT_EQ(writes_between(MLC_L1_PALETTE, MLC_L1_PALETTE).size(), 256u);
    for (int k = 0; k < 256; k++)
        ASSERT_EQ(wiz_palette[k].colour, k == 255 ? 0xFFFF : 0) << k;
}

class CpuClock : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        // Maps the registers directly instead of running wiz_init, which would set the clock
        // itself and fill the log.
        wiz_registers = sim::map_window();
    }
};

TEST_F(CpuClock, WritesThePllAndWaitsForTheUnitToTakeIt)
{
    struct Case {
        unsigned mhz;
        // The first three rows are the megahertz divided by 3, rounded down, shifted left by 8 and
        // placed on 0x00240000: 533 gives 177, or 0xB1, and 200 gives 66, or 0x42. For 4000 the
        // quotient is 0x535, which overlaps the fixed bits, and the result is 0x00253500, not the
        // plain sum 0x00293500.
        uint32_t pll;
    } cases[] = {{533, 0x0024B100}, {200, 0x00244200}, {0, 0x00240000}, {4000, 0x00253500}};
    for (const Case &c : cases) {
        sim::clear_log();
        wiz_cpu_mhz(c.mhz);
        const auto &log = sim::access_log();
        // The PLL write, the read and write of the mode register, and at least one polling read.
        ASSERT_GE(log.size(), 4u);
        EXPECT_TRUE(log[0].write && log[0].offset == CLK_CPU_PLL && log[0].value == c.pll) << c.mhz;
        EXPECT_TRUE(log[2].write && log[2].offset == CLK_MODE && (log[2].value & CLK_MODE_UPDATE));
        // It returned only after reading the update bit clear.
        EXPECT_TRUE(!log.back().write && log.back().offset == CLK_MODE && !(log.back().value & CLK_MODE_UPDATE));
        EXPECT_EQ(sim::peek(CLK_CPU_PLL), c.pll);
    }
}

}  // namespace

namespace {

// Clearing layer 1 for shut-down, from each state the layer can be in.
TEST_F(StartUp, ShutDownClearsBothPagesWhicheverWasShown)
{
    // The number of flips before shut-down varies which page is being shown and which is being
    // drawn.
    for (int flips = 0; flips < 3; flips++) {
        sim::reset();
        ASSERT_EQ(init(), 0);
        for (int i = 0; i < flips; i++)
            wiz_flip();
        memset(wiz_layers[1].first_page, 0x33, WIZ_PAGE_BYTES);
        memset(wiz_layers[1].second_page, 0x44, WIZ_PAGE_BYTES);
        // After start-up all entries but 255 are black, so leftover pixels would not be seen.
        // White for 0x33 and red for 0x44 make either uncleared page visible in the composed
        // frame.
        wiz_palette[0x33] = {0xFFFF, 1};
        wiz_palette[0x44] = {0xF800, 1};
        wiz_palette_commit();
        // What the panel shows at each flip of the clearing must be blank.
        std::vector<uint32_t> shown;
        sim::set_frame_observer([&](bool flip) {
            // Commits that leave the address alone are skipped; what counts is the picture each
            // time the shown page changes.
            if (flip)
                for (uint32_t pixel : sim::compose().rgb)
                    if (pixel != 0) {
                        shown.push_back(pixel);
                        // One lit pixel is enough to fail the frame, so the rest need not be
                        // collected.
                        break;
                    }
        });
        stdout_of(wiz_deinit);
        EXPECT_TRUE(shown.empty()) << flips;
        for (int i = 0; i < WIZ_PAGE_BYTES; i++) {
            ASSERT_EQ(wiz_layers[1].first_page[i], 0) << flips << " " << i;
            ASSERT_EQ(wiz_layers[1].second_page[i], 0) << flips << " " << i;
        }
    }
}

}  // namespace
