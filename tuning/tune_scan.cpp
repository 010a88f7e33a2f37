// Decimal numbers with the handheld's 32-bit long, whatever the build's own
// long is: the desktop's 64-bit strtoul would wrap 4294967829 into 533,
// where the handheld saturates it to 0xFFFFFFFF.
#include "tuning/pollux_set.h"

static bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// White space, a sign and digits, as the C library accepts them. The
// magnitude saturates at limit; returns the end of the digits, or null.
static const char *scan_decimal(const char *text, uint64_t limit, bool *negative, uint64_t *magnitude)
{
    const char *p = text;
    while (is_space(*p))
        p++;
    *negative = false;
    if (*p == '+' || *p == '-')
        *negative = *p++ == '-';
    if (!is_digit(*p))
        return 0;
    uint64_t n = 0;
    for (; is_digit(*p); p++) {
        n = n * 10 + (uint64_t)(*p - '0');
        if (n > limit)
            n = limit + 1;  // stays above the limit without overflowing
    }
    *magnitude = n;
    return p;
}

const char *tune_scan_ulong(const char *text, uint32_t *value)
{
    bool negative;
    uint64_t n;
    const char *end = scan_decimal(text, 0xFFFFFFFFu, &negative, &n);
    if (!end)
        return text;
    if (n > 0xFFFFFFFFu)
        *value = 0xFFFFFFFFu;  // out of range: ULONG_MAX, whatever the sign
    else
        *value = negative ? (uint32_t)(0u - (uint32_t)n) : (uint32_t)n;
    return end;
}

const char *tune_scan_int(const char *text, int32_t *value)
{
    bool negative;
    uint64_t n;
    const char *end = scan_decimal(text, 0x80000000u, &negative, &n);
    if (!end)
        return 0;
    if (negative)
        *value = n >= 0x80000000u ? INT32_MIN : -(int32_t)n;
    else
        *value = n > 0x7FFFFFFFu ? INT32_MAX : (int32_t)n;
    return end;
}
