// Number fields of dump and index lines, read and written by hand in the
// loops that handle every line (in place of sscanf and fprintf).
//
// Reading follows the scanf conversions of the C library in the C locale,
// so the same lines are accepted as with sscanf:
//
//   " \t-0x1aF"   white space, an optional "+" or "-", an optional "0x"
//                 or "0X", then hex digits of either case ("%x")
//   " +12"        white space, an optional sign, decimal digits ("%d")
//
// A "0" followed by "x" counts as a number on its own ("0xg" is 0 and
// the "x" is taken), as the C library reads it. White space is the C
// set: space, tab, LF, VT, FF and CR.
#ifndef DICTBAKE_NUMBER_FIELDS_H
#define DICTBAKE_NUMBER_FIELDS_H

#include <cstdint>

// Value of each byte as a hex digit of either case, -1 for the others.
extern const signed char SJIS_HEX_DIGIT_VALUE[256];

// Value of c as a hex digit of either case, or -1.
inline int sjis_hex_digit_value(char c)
{
    return SJIS_HEX_DIGIT_VALUE[(unsigned char)c];
}

// First byte at or after p that is not white space (the C set).
const char* sjis_skip_white_space(const char* p);

// Reads a hex number at p as "%llx" does. Returns the position after it,
// or NULL when p holds none (nothing is stored then). *value gets the
// number modulo 2^64, or 2^64 - 1 when it does not fit 64 bits; a "-"
// negates it modulo 2^64 (except when it did not fit). Cast to 32 bits
// this is also what "%x" and "%lx" store on 64-bit POSIX systems.
const char* sjis_scan_hex_number(const char* p, uint64_t* value);

// Reads a decimal number at p as "%d" does, without keeping its value.
// Returns the position after it, or NULL when p holds none.
const char* sjis_skip_decimal_number(const char* p);

// Writes value as exactly digits upper-case hex digits (zero-filled, the
// higher digits dropped, as "%0*X" would not) at out; no terminator.
// Returns out + digits. Inline, so that a fixed width unrolls.
inline char* sjis_write_hex_digits(char* out, uint32_t value, int digits)
{
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    return out + digits;
}

// Writes value in hex as "%0*X" (upper_case) or "%0*x" does with width
// min_digits: at least min_digits digits, more when the value needs them
// (at most 8). No terminator; returns the position after the digits.
char* sjis_write_hex_number(char* out, uint32_t value, int min_digits, bool upper_case);

#endif
