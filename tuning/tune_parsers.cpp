// The three value parsers. Each mirrors how the handheld's sscanf and
// strtoul read the value, then reports how much of the text it took: the
// number lists stop after the digits of their last number, so a sign or
// blank in front of it leaves that number for the next item.
#include <stdlib.h>

#include "tuning/pollux_set.h"

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Up to count integers separated by single commas, stored as they are read,
// like sscanf with "%d,%d,...". Returns how many were converted.
static int scan_int_list(const char *p, int32_t *values, int count)
{
    for (int i = 0; i < count; i++) {
        if (i > 0) {
            if (*p != ',')
                return i;
            p++;
        }
        p = tune_scan_int(p, &values[i]);
        if (!p)
            return i;
    }
    return count;
}

// The length up to the first non-digit after the given number of commas, or
// -1 when the text ends first.
static int length_after_commas(const char *text, int commas)
{
    const char *p = text;
    for (int seen = 0; seen < commas; p++) {
        if (*p == '\0')
            return -1;
        if (*p == ',')
            seen++;
    }
    while (is_digit(*p))
        p++;
    return (int)(p - text);
}

int tune_parse_ints8(const char *text, int32_t *values)
{
    if (scan_int_list(text, values, TUNE_LCD_VALUES) < TUNE_LCD_VALUES)
        return -1;
    return length_after_commas(text, TUNE_LCD_VALUES - 1);
}

// The CAS latency is written as 2, 2.5 or 3 (as a single-precision number,
// the way %f reads it) and kept as its code 1, 2 or 3.
static int cas_code(float latency)
{
    if (latency == 2.0f)
        return 1;
    if (latency == 2.5f)
        return 2;
    if (latency == 3.0f)
        return 3;
    return -1;
}

int tune_parse_ram(const char *text, int32_t *values)
{
    char *end;
    float latency = strtof(text, &end);
    if (end == text || *end != ',')
        return -1;
    if (scan_int_list(end + 1, values + 1, TUNE_RAM_VALUES - 1) < TUNE_RAM_VALUES - 1)
        return -1;
    int code = cas_code(latency);
    if (code < 0)
        return -1;
    values[0] = code;
    return length_after_commas(text, TUNE_RAM_VALUES - 1);
}

int tune_parse_uint(const char *text, int32_t *values)
{
    uint32_t value;
    const char *end = tune_scan_ulong(text, &value);
    if (end == text)
        return -1;
    values[0] = (int32_t)value;
    return (int)(end - text);
}
