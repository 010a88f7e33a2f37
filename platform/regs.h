// Register map of the Pollux SoC as the system uses it: byte offsets into the
// 0x20000-byte register window at physical 0xC0000000, the blocks they
// belong to, and the bits and fields the system writes or the model decodes.
// The device layer, the tuning code and the simulated SoC all take their
// numbers from here. A field is named by its mask (see field_prep and
// field_get in platform/mmio.h).
#pragma once

#include <stdint.h>

// Physical layout.
enum : uint32_t {
    PHYS_REGISTERS = 0xC0000000u,
    REGISTER_WINDOW_SIZE = 0x20000u,
    PHYS_REGION = 0x02A00000u,       // reserved region
    REGION_SIZE = 0x01600000u,
};

// The blocks of the window that the system reaches: first offset and size.
enum : uint32_t {
    DPC_BASE = 0x3000, DPC_SIZE = 0x200,      // display controller
    MLC_BASE = 0x4000, MLC_SIZE = 0x100,      // layer controller
    GPIO_BASE = 0xA000, GPIO_SIZE = 0x100,    // GPIO inputs
    CLK_BASE = 0xF000, CLK_SIZE = 0x100,      // clock unit
    MEMC_BASE = 0x14800, MEMC_SIZE = 0x100,   // memory controller
};

// Display controller (16-bit registers).
enum : uint32_t {
    DPC_HTOTAL = 0x307C,
    DPC_HSWIDTH = 0x307E,
    DPC_HASTART = 0x3080,
    DPC_HAEND = 0x3082,
    DPC_VTOTAL = 0x3084,
    DPC_VSWIDTH = 0x3086,
    DPC_VASTART = 0x3088,
    DPC_VAEND = 0x308A,
    DPC_STATUS = 0x308C,             // frame flag in bit 10
    DPC_CONTROL = 0x308E,            // saved at start-up, restored at shut-down
    DPC_CLKDIV0 = 0x31C4,            // display clock divider
};
enum : uint16_t {
    DPC_STATUS_FRAME = 0x0400,
    DPC_CLKDIV0_DIVIDER = 0x03F0,    // divider - 1
};

// Layer controller (32-bit registers).
enum : uint32_t {
    MLC_TOP_CONTROL = 0x4000,        // bit 3 takes 0x4004 and 0x4008
    MLC_SCREEN_SIZE = 0x4004,        // width - 1, height - 1
    MLC_SCREEN_SETTING = 0x4008,
    MLC_L0_HEXTENT = 0x400C,
    MLC_L0_VEXTENT = 0x4010,
    MLC_L0_CONTROL = 0x4024,
    MLC_L0_HSTRIDE = 0x4028,
    MLC_L0_VSTRIDE = 0x402C,
    MLC_L0_ADDRESS = 0x4038,
    MLC_L1_HEXTENT = 0x4040,
    MLC_L1_VEXTENT = 0x4044,
    MLC_L1_CONTROL = 0x4058,
    MLC_L1_HSTRIDE = 0x405C,
    MLC_L1_VSTRIDE = 0x4060,
    MLC_L1_ADDRESS = 0x406C,
    MLC_L1_PALETTE = 0x4070,         // palette port: index, RGB565 colour
};
enum : uint32_t {
    MLC_TOP_COMMIT = 0x8,
    MLC_LAYER_COMMIT = 0x10,
    MLC_LAYER_ENABLE = 0x20,
    MLC_SCREEN_WIDTH = 0x0000FFFF,   // of MLC_SCREEN_SIZE: width - 1
    MLC_SCREEN_HEIGHT = 0xFFFF0000,  // of MLC_SCREEN_SIZE: height - 1
    MLC_PALETTE_INDEX = 0xFF000000,  // of MLC_L1_PALETTE
    MLC_PALETTE_COLOUR = 0x0000FFFF, // of MLC_L1_PALETTE
    MLC_FORMAT_MASK = 0xFFFF0000,    // of a layer's control word: pixel format
    MLC_FORMAT_RGB565_L0 = 0x4432D000,
    MLC_FORMAT_RGB565_L1 = 0x4432D020,
    MLC_FORMAT_PALETTE_L0 = 0x443AD000,
    MLC_FORMAT_PALETTE_L1 = 0x443AD020,
    MLC_FORMAT_RGB565 = 0x44320000,
    MLC_FORMAT_PALETTE = 0x443A0000,
};

// GPIO inputs (16-bit, active low; the button bits are in platform/buttons.h).
enum : uint32_t {
    GPIO_INPUT_LOW = 0xA058,         // button word bits 0-15
    GPIO_INPUT_HIGH = 0xA098,        // button word bits 16-31
};

// Memory controller (16-bit registers).
enum : uint32_t {
    MEMC_TIMING0 = 0x14802,          // tMRD, kept bits, tRP, tRCD
    MEMC_TIMING1 = 0x14804,          // update, kept bit, CAS, tRC, tRAS, tWR
};
enum : uint16_t {
    MEMC_TIMING0_TMRD = 0xF000,
    MEMC_TIMING0_KEEP = 0x0F00,
    MEMC_TIMING0_TRP = 0x00F0,
    MEMC_TIMING0_TRCD = 0x000F,
    MEMC_TIMING1_UPDATE = 0x8000,
    MEMC_TIMING1_KEEP = 0x4000,
    MEMC_TIMING1_CAS = 0x3000,       // CAS latency code
    MEMC_TIMING1_TRC = 0x0F00,       // tRC - 2
    MEMC_TIMING1_TRAS = 0x00F0,      // tRAS - 2
    MEMC_TIMING1_TWR = 0x000F,
};

// Clock unit (32-bit registers).
enum : uint32_t {
    CLK_CPU_PLL = 0xF004,            // P divider, M multiplier
    CLK_MODE = 0xF07C,               // bit 15 takes the PLL setting
};
enum : uint32_t {
    CLK_PLL_P = 0xFFFC0000,          // of CLK_CPU_PLL: bits 18 and up
    CLK_PLL_M = 0x0003FF00,          // of CLK_CPU_PLL: bits 8-17
    CLK_PLL_P_VALUE = 9,             // the only P the system writes
    CLK_MODE_UPDATE = 0x8000,
};
