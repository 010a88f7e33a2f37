// Register map of the Pollux SoC as the system uses it: byte offsets into the
// 0x20000-byte register window at physical 0xC0000000, and the bits it
// touches. The device layer, the tuning code and the simulated SoC all take
// their numbers from here.
#pragma once

#include <stdint.h>

// Physical layout.
enum : uint32_t {
    PHYS_REGISTERS = 0xC0000000u,
    REGISTER_WINDOW_SIZE = 0x20000u,
    PHYS_REGION = 0x02A00000u,       // reserved region
    REGION_SIZE = 0x01600000u,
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
    DPC_CLKDIV0 = 0x31C4,            // bits 4-9: display clock divider - 1
};
enum : uint16_t {
    DPC_STATUS_FRAME = 0x0400,
    DPC_CLKDIV0_MASK = 0x03F0,
};

// Layer controller (32-bit registers).
enum : uint32_t {
    MLC_TOP_CONTROL = 0x4000,        // bit 3 takes 0x4004 and 0x4008
    MLC_SCREEN_SIZE = 0x4004,        // (w - 1) | (h - 1) << 16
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
    MLC_L1_PALETTE = 0x4070,         // (index << 24) | RGB565
};
enum : uint32_t {
    MLC_TOP_COMMIT = 0x8,
    MLC_LAYER_COMMIT = 0x10,
    MLC_LAYER_ENABLE = 0x20,
    MLC_FORMAT_RGB565_L0 = 0x4432D000,
    MLC_FORMAT_RGB565_L1 = 0x4432D020,
    MLC_FORMAT_PALETTE_L0 = 0x443AD000,
    MLC_FORMAT_PALETTE_L1 = 0x443AD020,
    MLC_FORMAT_MASK = 0xFFFF0000,
    MLC_FORMAT_RGB565 = 0x44320000,
    MLC_FORMAT_PALETTE = 0x443A0000,
};

// GPIO inputs (16-bit, active low).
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
    MEMC_TIMING0_KEEP = 0x0F00,
    MEMC_TIMING1_KEEP = 0x4000,
    MEMC_TIMING1_UPDATE = 0x8000,
};

// Clock unit (32-bit registers).
enum : uint32_t {
    CLK_CPU_PLL = 0xF004,            // 9 << 18 | M << 8
    CLK_MODE = 0xF07C,               // bit 15 takes the PLL setting
};
enum : uint32_t {
    CLK_PLL_BASE = 0x240000,
    CLK_MODE_UPDATE = 0x8000,
};
