// Memory controller. Faked: both timing registers are plain storage; setting
// the update bit of the second one makes it read set twice more, then clear.
// A test can make the bit stick.
#include "platform/regs.h"
#include "platform/simulated/sim.h"
#include "platform/simulated/soc.h"
#include "platform/simulated/update_bit.h"

namespace sim {
namespace {

// MEMC_TIMING0  0x14802  16  tMRD | kept | tRP | tRCD
// MEMC_TIMING1  0x14804  16  update | kept | CAS | tRC-2 | tRAS-2 | tWR

struct MemoryController {
    UpdateBit update{MEMC_TIMING1, 16, MEMC_TIMING1_UPDATE};
};

MemoryController controller;

int width(uint32_t offset)
{
    return offset == MEMC_TIMING0 || offset == MEMC_TIMING1 ? 16 : 0;
}

uint32_t read(uint32_t offset, int w, Call &)
{
    return offset == MEMC_TIMING1 ? controller.update.read() : load(offset, w);
}

void write(uint32_t offset, uint32_t value, int w, Call &)
{
    store(offset, value, w);
    if (offset == MEMC_TIMING1)
        controller.update.written(value);
}

void reset_block()
{
    controller = MemoryController{};
    // Power-on timings with some kept bits set, so that keeping them shows.
    store(MEMC_TIMING0, 0x0A22, 16);
    store(MEMC_TIMING1, 0x4633, 16);
}

}  // namespace

const Block memory_controller_block = {"memory controller", MEMC_BASE, MEMC_BASE + MEMC_SIZE - 1, width, read, write,
                                       reset_block};

void set_memory_update_sticks(bool on)
{
    ModelLock lock;
    controller.update.sticks = on;
}

}  // namespace sim
