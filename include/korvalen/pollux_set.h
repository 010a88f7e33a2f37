// Hardware tuning: a tuning string of key=value items, separated by ';' or
// blanks, sets the LCD timings, the memory timings, the display clock
// divider and the CPU clock of the handheld's SoC. C11 and C++17; every
// name has C linkage.
//
//     lcd_timings=htotal,hswidth,hastart,haend,vtotal,vswidth,vastart,vaend
//     ram_timings=CAS,tRC,tRAS,tWR,tMRD,tRP,tRCD    (CAS 2, 2.5 or 3)
//     dpc_clkdiv0=divider    clkdiv0=divider         (1..64)
//     cpuclk=MHZ                                     (up to 3071)
//
// The string is read completely into the tuning values first; only when
// every value could be read are the named settings applied, in the order of
// the key table, whatever their order in the string. Refusals go to standard
// error, the "applied: " line to standard output. Nothing takes a lock:
// calls must not overlap.
#ifndef KORVALEN_POLLUX_SET_H
#define KORVALEN_POLLUX_SET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sets the registers named in text. window is the register window
// (wiz_registers after wiz_init, or a mapping of its own of 0x20000 bytes at
// physical 0xC0000000); text is NUL-terminated (or null) and only read.
// Returns -1 for a null text or a value that cannot be read (nothing is
// applied then), 0 otherwise, also when appliers refused their values.
int pollux_set(volatile void *window, const char *text);

// The sizes of the key table and of the tuning values.
enum {
    TUNE_KEY_COUNT = 5,     // keys in tune_keys
    TUNE_LCD_VALUES = 8,    // htotal, hswidth, hastart, haend, vtotal, vswidth, vastart, vaend
    TUNE_RAM_VALUES = 7,    // CAS code, tRC, tRAS, tWR, tMRD, tRP, tRCD
};

// An update bit is polled this many times at most before the applier gives up.
#define TUNE_POLL_LIMIT 0x100000u

// A parser reads the value text (everything after the key's '=') into its
// destination and returns the number of characters it consumed (at least 1),
// or -1 when the text does not have its form.
typedef int (*tune_parser)(const char *text, int32_t *values);
// An applier writes its values into the registers and returns 0, or refuses
// a value (writing nothing) and returns -1.
typedef int (*tune_applier)(volatile void *window, const int32_t *values);

// One key of the tuning string: its name, how its value is read and
// applied, and where the value is kept.
struct tune_key {
    const char *key;        // matched case-sensitively, followed by '='
    const char *format;     // shown when the value cannot be read
    tune_parser parse;      // reads the value text into values
    tune_applier apply;     // writes values into the registers
    int32_t *values;        // destination among the tuning values
};

// The keys, tried while reading and applied in this order: lcd_timings,
// ram_timings, dpc_clkdiv0, clkdiv0 (the same divider), cpuclk.
extern const struct tune_key tune_keys[TUNE_KEY_COUNT];

// The tuning values: the last ones read, kept between calls.
extern int32_t tune_lcd_values[TUNE_LCD_VALUES];
extern int32_t tune_ram_values[TUNE_RAM_VALUES];
extern int32_t tune_divider;
extern int32_t tune_cpu_mhz;

// The parsers of the key table, by the contract of tune_parser.
int tune_parse_ints8(const char *text, int32_t *values);   // "%d,%d,%d,%d,%d,%d,%d,%d"
int tune_parse_ram(const char *text, int32_t *values);     // "%f,%d,%d,%d,%d,%d,%d", CAS as its code 1..3
int tune_parse_uint(const char *text, int32_t *values);    // strtoul, base 10

// The appliers of the key table, by the contract of tune_applier. Each
// checks all its values before it writes a register, and names a refused
// one on standard error (tune_apply_cpuclk refuses without a message). The
// RAM timings and the CPU clock then wait for the hardware's update bit, at
// most TUNE_POLL_LIMIT reads, and return 0 either way.
int tune_apply_lcd(volatile void *window, const int32_t *values);      // 8 values, each 0..65535
int tune_apply_ram(volatile void *window, const int32_t *values);      // 7 values, as ram_timings gives them
int tune_apply_clkdiv(volatile void *window, const int32_t *divider);  // 1..64
int tune_apply_cpuclk(volatile void *window, const int32_t *mhz);      // 0..3071

// Decimal numbers as the handheld's C library reads them, where long has 32
// bits: a number too large for 32 bits saturates instead of wrapping, on
// every build.
//
// Like strtoul(text, &end, 10): white space, an optional sign, digits;
// saturates to 0xFFFFFFFF, and a '-' negates modulo 2^32. Returns the end of
// the number, or text itself when no digit was converted.
const char *tune_scan_ulong(const char *text, uint32_t *value);
// Like sscanf's %d: white space, an optional sign, at least one digit;
// saturates to the int32_t range. Returns the end of the number, or null
// when there is none.
const char *tune_scan_int(const char *text, int32_t *value);

#ifdef __cplusplus
}
#endif

#endif
