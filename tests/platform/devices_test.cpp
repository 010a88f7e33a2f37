// The simulated device files and process calls as strict as the handheld:
// the open modes, the mappings of /dev/mem, shut-down's close order, the
// output buffered at an exec, and the observers run with the model free.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mmio.h"
#include "platform/regs.h"
#include "platform/simulated/display.h"
#include "platform/simulated/sim.h"
#include "platform/sys.h"

namespace {

// Makes the calls a program would make through the sys_ layer, then reads back what the simulator
// noted: guest errors, device calls, execs and open devices. A breach of the rules shows in one of
// two ways: a refused open fails with an errno, while a bad mapping or a close out of order still
// succeeds and only leaves an error. Because the tests compare exact counts, the fixture resets
// the simulator around each test, and loops reset it again for each case. The last test instead
// hooks callbacks into register accesses and probes the model's lock from a second thread.
class Devices : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override { sim::reset(); }

    // The guest errors since reset, as text.
    static std::vector<std::string> errors()
    {
        std::vector<std::string> texts;
        for (const sim::GuestError &error : sim::guest_errors())
            texts.push_back(sim::describe(error));
        return texts;
    }
};

// The access mode decides, and further flags such as O_SYNC do not spoil a right one. Each
// attempt, refused or not, must leave exactly one device call with the flags as given.
TEST_F(Devices, EachDeviceOpensOnlyInTheModeTheHandheldUses)
{
    struct Case {
        const char *path;
        int flags;
        bool opens;
    } cases[] = {
        {"/dev/mem", O_RDWR, true},       {"/dev/mem", O_RDWR | O_SYNC, true}, {"/dev/mem", O_RDONLY, false},
        {"/dev/mem", O_WRONLY, false},    {"/dev/fb0", O_RDWR, true},          {"/dev/fb0", O_WRONLY, false},
        {"/dev/fb0", O_RDONLY, false},    {"/dev/dsp", O_WRONLY, true},        {"/dev/dsp", O_RDWR, false},
        {"/dev/dsp", O_RDONLY, false},    {"/dev/mixer", O_WRONLY, true},      {"/dev/mixer", O_RDONLY, false},
        {"/dev/mixer", O_RDWR, false},
    };
    for (const Case &c : cases) {
        sim::reset();
        errno = 0;
        int fd = sys_open(c.path, c.flags);
        // Saved at once, because the calls and checks that follow may change errno.
        int error = errno;
        EXPECT_EQ(fd >= 0, c.opens) << c.path << " " << c.flags;
        // Fatal on failure, since errors()[0] below would otherwise index an empty list.
        ASSERT_EQ(sim::guest_errors().size(), c.opens ? 0u : 1u) << c.path << " " << c.flags;
        ASSERT_EQ(sim::device_calls().size(), 1u);
        EXPECT_EQ(sim::device_calls()[0].ok, c.opens);
        EXPECT_EQ(sim::device_calls()[0].flags, c.flags);
        if (!c.opens) {
            EXPECT_EQ(error, EACCES) << c.path << " " << c.flags;
            std::string text = errors()[0];
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(text.rfind(std::string("open ") + c.path + " ", 0), 0u) << text;
            EXPECT_NE(text.find("refused"), std::string::npos) << text;
        } else {
            EXPECT_EQ(sys_close(fd), 0);
        }
    }
}

// A wrong mapping is reported but still made, so the test looks at the error texts and not at the
// return value. Each fault counts separately: PROT_READ with MAP_PRIVATE gives two errors, the
// sharing one first.
TEST_F(Devices, MemoryMappingsMustBeReadableWritableAndShared)
{
    struct Case {
        int protection;
        int flags;
        std::vector<std::string> complaints;   // what the errors say, in order
    } cases[] = {
        {PROT_READ | PROT_WRITE, MAP_SHARED, {}},
        {PROT_READ | PROT_WRITE, MAP_PRIVATE, {"not MAP_SHARED"}},
        {PROT_READ, MAP_SHARED, {"without PROT_WRITE"}},
        {PROT_WRITE, MAP_SHARED, {"without PROT_READ"}},
        {PROT_READ, MAP_PRIVATE, {"not MAP_SHARED", "without PROT_WRITE"}},
    };
    struct Mapping {
        const char *what;
        off_t offset;
        size_t length;
    } mappings[] = {{"the register window", PHYS_REGISTERS, REGISTER_WINDOW_SIZE},
                    {"the reserved region", PHYS_REGION, REGION_SIZE}};
    // Both areas of /dev/mem go through all five cases, since the rule is the same for each and
    // only the name in the text differs.
    for (const Mapping &m : mappings)
        for (const Case &c : cases) {
            sim::reset();
            int fd = sys_open("/dev/mem", O_RDWR);
            ASSERT_GE(fd, 0);
            void *mapping = sys_mmap(nullptr, m.length, c.protection, c.flags, fd, m.offset);
            EXPECT_NE(mapping, MAP_FAILED) << m.what;   // as on the handheld: the mapping is made
            std::vector<std::string> said = errors();
            ASSERT_EQ(said.size(), c.complaints.size()) << m.what << " " << c.protection << " " << c.flags;
            for (size_t i = 0; i < said.size(); i++) {
                EXPECT_EQ(said[i].rfind(std::string("mmap of ") + m.what, 0), 0u) << said[i];
                EXPECT_NE(said[i].find(c.complaints[i]), std::string::npos) << said[i];
            }
            sys_munmap(mapping, m.length);
            sys_close(fd);
        }
}

// An error belongs to a close that comes too early, not to each device still open. Closing memory
// first with both sound files open is therefore one error, and the sound device before the mixer a
// second, which makes 2 for the fully reversed order.
TEST_F(Devices, ShutDownClosesTheMixerThenTheSoundDeviceThenMemory)
{
    struct Case {
        std::vector<const char *> order;
        size_t errors;
    } cases[] = {
        {{"/dev/mixer", "/dev/dsp", "/dev/mem"}, 0},
        {{"/dev/mem", "/dev/dsp", "/dev/mixer"}, 2},   // memory before both, the sound device before the mixer
        {{"/dev/dsp", "/dev/mixer", "/dev/mem"}, 1},
        {{"/dev/mixer", "/dev/mem", "/dev/dsp"}, 1},
    };
    for (const Case &c : cases) {
        sim::reset();
        int mem = sys_open("/dev/mem", O_RDWR);
        int dsp = sys_open("/dev/dsp", O_WRONLY);
        int mixer = sys_open("/dev/mixer", O_WRONLY);
        for (const char *path : c.order) {
            std::string name = path;
            // The close itself succeeds even out of order; only the error list tells the
            // difference.
            EXPECT_EQ(sys_close(name == "/dev/mem" ? mem : name == "/dev/dsp" ? dsp : mixer), 0);
        }
        EXPECT_EQ(sim::guest_errors().size(), c.errors) << c.order[0] << " " << c.order[1];
        for (const std::string &text : errors())
            EXPECT_NE(text.find("shut-down closes the mixer, then the sound device, then /dev/mem"), std::string::npos)
                << text;
        EXPECT_TRUE(sim::open_devices().empty());
    }
    // Either sound file alone, or memory alone, closes freely.
    sim::reset();
    // Each file is closed before the next is opened, so no other device is open to be out of order
    // with.
    sys_close(sys_open("/dev/dsp", O_WRONLY));
    sys_close(sys_open("/dev/mixer", O_WRONLY));
    sys_close(sys_open("/dev/mem", O_RDWR));
    EXPECT_TRUE(sim::guest_errors().empty());
}

// Text still in the stdio buffer would vanish when exec replaces the process. With capture on,
// sys_execv records the attempt and returns -1 with ENOEXEC, so the test can go on and try once
// more after a flush.
TEST_F(Devices, AnExecWithStandardOutputStillBufferedIsAGuestError)
{
    sim::set_exec_capture(true);
    char arg0[] = "korvalen";
    char *argv[] = {arg0, nullptr};
    // Empties the buffer of earlier output, so that the count in the message is that of the next
    // printf alone: 8 + 1 + 6 + 1 + 3 = 19 bytes.
    fflush(stdout);
    printf("korvalen -clock 533");    // buffered whether stdout is a terminal or not
    EXPECT_EQ(sys_execv("./korvalen", argv), -1);
    EXPECT_EQ(errno, ENOEXEC);
    // Copied before the second exec, so that its text can be checked apart from anything the
    // second one might add.
    std::vector<std::string> said = errors();
    fflush(stdout);
    EXPECT_EQ(sys_execv("./korvalen", argv), -1);
    printf("\n");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "exec of ./korvalen with 19 bytes of standard output still buffered: "
                       "they are lost with the process");
    EXPECT_EQ(sim::guest_errors().size(), 1u);   // none once it was flushed
    EXPECT_EQ(sim::execs().size(), 2u);
}

// The window must be reached by the same open, mmap and close a program uses, hence exactly two
// device calls: an open and a close, with nothing left open.
TEST_F(Devices, MapWindowMapsAsTheSystemDoesAndKeepsNoDescriptor)
{
    EXPECT_FALSE(sim::window_mapped());
    uint8_t *window = sim::map_window();
    EXPECT_EQ(window, sim::window());
    EXPECT_TRUE(sim::window_mapped());
    EXPECT_TRUE(sim::open_devices().empty());
    EXPECT_TRUE(sim::guest_errors().empty());
    const std::vector<sim::DeviceCall> calls = sim::device_calls();
    ASSERT_EQ(calls.size(), 2u);
    // Masked with O_ACCMODE, so that extra flags such as O_SYNC make no difference.
    EXPECT_TRUE(calls[0].open && calls[0].device == "/dev/mem" && (calls[0].flags & O_ACCMODE) == O_RDWR);
    EXPECT_TRUE(!calls[1].open && calls[1].device == "/dev/mem");

    // With the device absent the mapping fails as a null pointer, and no window counts as mapped.
    sim::reset();
    sim::set_device_present("/dev/mem", false);
    EXPECT_EQ(sim::map_window(), nullptr);
    EXPECT_FALSE(sim::window_mapped());
}

// Whether another thread can take the model lock within a few seconds: it
// cannot while this thread holds it. The probe outlives the call, so that a
// held lock makes it time out instead of blocking here for good.
std::vector<std::future<void>> probes;

// The future of std::async waits for its thread when destroyed, so a local one would hang on
// return if the caller held the lock. Keeping it in probes lets this return false after 5 seconds.
// std::launch::async forces a real second thread; a deferred task would never become ready here.
bool model_is_free()
{
    probes.push_back(std::async(std::launch::async, [] { (void)sim::peek(MLC_L1_CONTROL); }));
    return probes.back().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// Each callback asks whether another thread can get at the model while it runs. If the simulator
// called back with its lock held, a callback that touched the model from another thread would
// deadlock.
TEST_F(Devices, ObserversAndTheButtonSourceRunWithTheModelFree)
{
    volatile void *w = sim::map_window();
    std::vector<bool> free;
    bool inside = false;
    sim::set_access_observer([&](const sim::Access &) {
        // Stops an access made during a probe from starting another probe and adding to the count.
        if (!inside) {
            inside = true;
            free.push_back(model_is_free());
            inside = false;
        }
    });
    sim::set_frame_observer([&](bool) { free.push_back(model_is_free()); });
    sim::set_button_source([&] {
        free.push_back(model_is_free());
        return 0u;
    });
    reg_set_bits32(w, MLC_L1_CONTROL, MLC_LAYER_COMMIT);   // two accesses, a frame
    (void)reg_read16(w, GPIO_INPUT_HIGH);                  // the source, an access
    reg_write16(w, GPIO_INPUT_LOW, 0);                     // a guest error, an access
    // The callbacks hold references to this test's locals, so they are removed before those go out
    // of scope.
    sim::set_access_observer(nullptr);
    sim::set_frame_observer(nullptr);
    sim::set_button_source(nullptr);
    // A probe that timed out may still be running; it is waited for here, with the callbacks gone,
    // so that none reaches into the next test.
    for (std::future<void> &probe : probes)
        probe.wait();
    probes.clear();
    // Two accesses and a frame, then the button source and an access, then the refused write's
    // access: 3 + 2 + 1 = 6 callbacks, all finding the lock free.
    EXPECT_EQ(free, std::vector<bool>(6, true));
}

}  // namespace
