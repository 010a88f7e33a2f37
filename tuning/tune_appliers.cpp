// The four appliers. Each checks all its values before it writes anything,
// then writes its registers in a fixed order; where the hardware must take a
// setting, it polls the update bit a bounded number of times and goes on
// either way.
#include <stdio.h>

#include "platform/mmio.h"
#include "platform/regs.h"
#include "tuning/pollux_set.h"

static const uint32_t lcd_registers[TUNE_LCD_VALUES] = {
    DPC_HTOTAL, DPC_HSWIDTH, DPC_HASTART, DPC_HAEND, DPC_VTOTAL, DPC_VSWIDTH, DPC_VASTART, DPC_VAEND,
};

int tune_apply_lcd(volatile void *window, const int32_t *values)
{
    for (int i = 0; i < TUNE_LCD_VALUES; i++) {
        if (values[i] < 0 || values[i] > 65535) {
            fprintf(stderr, "pollux_set: invalid lcd timing %d: %d\n", i, (int)values[i]);
            return -1;
        }
    }
    for (int i = 0; i < TUNE_LCD_VALUES; i++)
        reg_write16(window, lcd_registers[i], (uint16_t)values[i]);
    return 0;
}

// What the register takes from each RAM timing value: the value as written
// plus the adjustment, within the bounds.
struct ram_rule {
    int8_t adjust;
    int16_t min;
    int16_t max;
};

static const struct ram_rule ram_rules[TUNE_RAM_VALUES] = {
    {0, 1, 3},      // CAS code
    {-2, 0, 15},    // tRC
    {-2, 0, 15},    // tRAS
    {0, 0, 15},     // tWR
    {0, 0, 15},     // tMRD
    {0, 0, 15},     // tRP
    {0, 0, 15},     // tRCD
};

int tune_apply_ram(volatile void *window, const int32_t *values)
{
    uint16_t t[TUNE_RAM_VALUES];
    for (int i = 0; i < TUNE_RAM_VALUES; i++) {
        int64_t adjusted = (int64_t)values[i] + ram_rules[i].adjust;
        if (adjusted < ram_rules[i].min || adjusted > ram_rules[i].max) {
            fprintf(stderr, "pollux_set: invalid RAM timing %d\n", i);
            return -1;
        }
        t[i] = (uint16_t)adjusted;
    }
    reg_update16(window, MEMC_TIMING0, (uint16_t)~MEMC_TIMING0_KEEP,
                 (uint16_t)(field_prep(MEMC_TIMING0_TMRD, t[4]) | field_prep(MEMC_TIMING0_TRP, t[5]) |
                            field_prep(MEMC_TIMING0_TRCD, t[6])));
    reg_update16(window, MEMC_TIMING1, (uint16_t)~MEMC_TIMING1_KEEP,
                 (uint16_t)(MEMC_TIMING1_UPDATE | field_prep(MEMC_TIMING1_CAS, t[0]) |
                            field_prep(MEMC_TIMING1_TRC, t[1]) | field_prep(MEMC_TIMING1_TRAS, t[2]) |
                            field_prep(MEMC_TIMING1_TWR, t[3])));
    for (uint32_t reads = 0; reads < TUNE_POLL_LIMIT; reads++) {
        if (!(reg_read16(window, MEMC_TIMING1) & MEMC_TIMING1_UPDATE))
            break;
    }
    return 0;
}

int tune_apply_clkdiv(volatile void *window, const int32_t *divider)
{
    if (*divider < 1 || *divider > 64) {
        fprintf(stderr, "pollux_set: invalid lcd clkdiv0: %d\n", (int)*divider);
        return -1;
    }
    reg_update16(window, DPC_CLKDIV0, DPC_CLKDIV0_DIVIDER,
                 (uint16_t)field_prep(DPC_CLKDIV0_DIVIDER, (uint32_t)(*divider - 1)));
    return 0;
}

int tune_apply_cpuclk(volatile void *window, const int32_t *mhz)
{
    int64_t m = (int64_t)9 * *mhz / 27;
    if (m < 0 || m > 1023)
        return -1;
    reg_write32(window, CLK_CPU_PLL, field_prep(CLK_PLL_P, CLK_PLL_P_VALUE) | field_prep(CLK_PLL_M, (uint32_t)m));
    reg_set_bits32(window, CLK_MODE, CLK_MODE_UPDATE);
    uint32_t mode = reg_read32(window, CLK_MODE);
    for (uint32_t reads = 0; (mode & CLK_MODE_UPDATE) && reads < TUNE_POLL_LIMIT; reads++)
        mode = reg_read32(window, CLK_MODE);
    return 0;
}
