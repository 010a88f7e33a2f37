// The tuning string reader: the key table, the tuning values, and the two
// phases of pollux_set (read everything, then apply in table order).
#include <stdio.h>
#include <string.h>

#include "tuning/pollux_set.h"

int32_t tune_lcd_values[TUNE_LCD_VALUES];
int32_t tune_ram_values[TUNE_RAM_VALUES];
int32_t tune_divider;
int32_t tune_cpu_mhz;

// "clkdiv0" is a second name for "dpc_clkdiv0": one divider, one applier,
// but a flag and a name of its own.
const struct tune_key tune_keys[TUNE_KEY_COUNT] = {
    {"lcd_timings", "htotal,hswidth,hastart,haend,vtotal,vswidth,vastart,vaend", tune_parse_ints8, tune_apply_lcd,
     tune_lcd_values},
    {"ram_timings", "CAS,tRC,tRAS,tWR,tMRD,tRP,tRCD", tune_parse_ram, tune_apply_ram, tune_ram_values},
    {"dpc_clkdiv0", "divider", tune_parse_uint, tune_apply_clkdiv, &tune_divider},
    {"clkdiv0", "divider", tune_parse_uint, tune_apply_clkdiv, &tune_divider},
    {"cpuclk", "MHZ", tune_parse_uint, tune_apply_cpuclk, &tune_cpu_mhz},
};

// The first entry whose key, followed by '=', starts the text; -1 for none.
static int find_key(const char *text)
{
    for (int i = 0; i < TUNE_KEY_COUNT; i++) {
        size_t length = strlen(tune_keys[i].key);
        if (strncmp(text, tune_keys[i].key, length) == 0 && text[length] == '=')
            return i;
    }
    return -1;
}

// Reports an item that names no key, up to the next ';' or the end, and
// returns where reading goes on.
static const char *skip_unhandled(const char *item)
{
    size_t length = strcspn(item, ";");
    fputs("unhandled param: ", stderr);
    fwrite(item, 1, length, stderr);
    fputs("\n", stderr);
    return item + length;
}

// The "applied: " line, with the keys of every applier that succeeded.
static void report_applied(const bool applied[TUNE_KEY_COUNT])
{
    char line[128] = "applied: ";
    const char *separator = "";
    for (int i = 0; i < TUNE_KEY_COUNT; i++) {
        if (applied[i]) {
            strcat(line, separator);
            strcat(line, tune_keys[i].key);
            separator = ", ";
        }
    }
    strcat(line, "\n");
    fputs(line, stdout);
}

int pollux_set(volatile void *window, const char *text)
{
    bool read[TUNE_KEY_COUNT] = {false};
    bool applied[TUNE_KEY_COUNT] = {false};
    if (!text)
        return -1;

    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == ';')
            p++;
        if (*p == '\0')
            break;
        int i = find_key(p);
        if (i < 0) {
            p = skip_unhandled(p);
            continue;
        }
        const char *value = p + strlen(tune_keys[i].key) + 1;
        int used = tune_keys[i].parse(value, tune_keys[i].values);
        if (used < 0) {
            fprintf(stderr, "pollux_set parser: error at %-10s\n", value);
            fprintf(stderr, "  valid format is: <%s>\n", tune_keys[i].format);
            return -1;
        }
        read[i] = true;
        p = value + used;
    }

    bool any = false;
    for (int i = 0; i < TUNE_KEY_COUNT; i++) {
        if (!read[i])
            continue;
        if (tune_keys[i].apply(window, tune_keys[i].values) < 0) {
            fprintf(stderr, "pollux_set: failed to apply %s (bad value?)\n", tune_keys[i].key);
        } else {
            applied[i] = true;
            any = true;
        }
    }
    if (any)
        report_applied(applied);
    return 0;
}
