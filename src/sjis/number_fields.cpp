// Number fields read as scanf reads them, and fixed-width hex written.
#include "sjis/number_fields.h"

#include <cstddef>

static bool is_white_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');  // tab, LF, VT, FF, CR
}

const signed char SJIS_HEX_DIGIT_VALUE[256] = {
#define NO16 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1
    NO16, NO16, NO16,  // 0x00..0x2F
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1,  // 0x30: "0".."9"
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 0x40: "A".."F"
    NO16,  // 0x50
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 0x60: "a".."f"
    NO16, NO16, NO16, NO16, NO16, NO16, NO16, NO16, NO16,  // 0x70..0xFF
#undef NO16
};

const char* sjis_skip_white_space(const char* p)
{
    while (is_white_space(*p))
        p++;
    return p;
}

// Hex digits at p, none of them skipped; more than 16 hold the value at
// 2^64 - 1. Returns the position after them.
static const char* read_hex_digits(const char* p, uint64_t* value)
{
    const char* digits = p;
    uint64_t result = 0;
    int digit;
    while ((digit = sjis_hex_digit_value(*p)) >= 0) {
        result = result << 4 | (uint64_t)digit;
        p++;
    }
    *value = p - digits > 16 ? UINT64_MAX : result;
    return p;
}

const char* sjis_scan_hex_number(const char* p, uint64_t* value)
{
    // The usual field, digits without white space, sign or leading zero.
    if (sjis_hex_digit_value(*p) > 0)
        return read_hex_digits(p, value);
    p = sjis_skip_white_space(p);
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
    while (*p == '0') {  // leading zeros leave the value as it is
        has_digit = true;
        p++;
    }
    const char* digits = p;
    uint64_t result;
    p = read_hex_digits(p, &result);
    if (!has_digit && p == digits)
        return NULL;
    if (negative && p - digits <= 16)  // a value held at the limit stays
        result = 0 - result;
    *value = result;
    return p;
}

const char* sjis_skip_decimal_number(const char* p)
{
    p = sjis_skip_white_space(p);
    if (*p == '-' || *p == '+')
        p++;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        p++;
    return p != digits ? p : NULL;
}

static const char UPPER_DIGITS[] = "0123456789ABCDEF";
static const char LOWER_DIGITS[] = "0123456789abcdef";

char* sjis_write_hex_number(char* out, uint32_t value, int min_digits, bool upper_case)
{
    int digits = 1;
    while (digits < 8 && (value >> (4 * digits)) != 0)
        digits++;
    if (digits < min_digits)
        digits = min_digits;
    const char* table = upper_case ? UPPER_DIGITS : LOWER_DIGITS;
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = table[value & 0xF];
        value >>= 4;
    }
    return out + digits;
}
