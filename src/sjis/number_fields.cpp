// Number fields read as scanf reads them, and fixed-width hex written.
#include "sjis/number_fields.h"

#include <cstddef>

static bool is_white_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');  // tab, LF, VT, FF, CR
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char* skip_white_space(const char* p)
{
    while (is_white_space(*p))
        p++;
    return p;
}

const char* scan_hex_number(const char* p, uint64_t* value)
{
    p = skip_white_space(p);
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    bool has_digit = false;
    if (*p == '0') {
        // The "0" of a "0x" prefix is a digit already: "0x" alone is 0.
        has_digit = true;
        p++;
        if (*p == 'x' || *p == 'X')
            p++;
    }
    uint64_t result = 0;
    bool too_large = false;
    int digit;
    while ((digit = hex_digit(*p)) >= 0) {
        if (result > (UINT64_MAX >> 4))
            too_large = true;
        result = result << 4 | (uint64_t)digit;
        has_digit = true;
        p++;
    }
    if (!has_digit)
        return NULL;
    if (too_large)
        result = UINT64_MAX;
    else if (negative)
        result = 0 - result;
    *value = result;
    return p;
}

const char* skip_decimal_number(const char* p)
{
    p = skip_white_space(p);
    if (*p == '-' || *p == '+')
        p++;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        p++;
    return p != digits ? p : NULL;
}

char* write_hex_digits(char* out, uint32_t value, int digits)
{
    static const char HEX_DIGITS[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = HEX_DIGITS[value & 0xF];
        value >>= 4;
    }
    return out + digits;
}
