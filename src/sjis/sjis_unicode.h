// Shift_JIS text to Unicode and UTF-8.
//
// A byte below 0x80 is ASCII (0x5C the backslash, 0x7E the tilde). A byte
// 0xA1..0xDF is a half-width katakana. A lead byte 0x81..0x9F or
// 0xE0..0xFC takes a trail byte 0x40..0x7E or 0x80..0xFC: the code is
// looked up in the table of sjis_unicode_table.cpp (CP932, and for the
// codes CP932 leaves open the JIS X 0213 characters of Shift_JIS-2004,
// some of them a kana with a combining mark: two code points).
//
//   82 A0  -> U+3042 あ        83 94 -> U+30F4 ヴ
//   82 F5  -> U+304B U+309A   (か with the semi-voiced mark, JIS X 0213)
//   85 40  -> nothing in CP932, U+00A1 in Shift_JIS-2004
//
// A byte that starts nothing (0x80, 0xA0, 0xFD..0xFF), a lead byte with
// a trail byte outside the trail ranges, or a code that neither charset
// assigns decodes to no code point: the caller shows it as it likes.
#ifndef DICTBAKE_SJIS_UNICODE_H
#define DICTBAKE_SJIS_UNICODE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// One decoded character.
struct SjisChar {
    int length;         // bytes it takes: 1 or 2 (never more than available)
    int count;          // code points: 0 (undecodable), 1 or 2
    uint32_t point[2];  // the code points
};

// Decodes the character at p, of which available bytes (at least 1) may be
// read. A lead byte whose trail byte is not a trail byte, or that is the
// last available byte, takes 1 byte and decodes to nothing, so that the
// byte after it is read as a character of its own.
SjisChar sjis_decode(const unsigned char* p, size_t available);

enum { SJIS_LEAD_COUNT = 60, SJIS_TRAIL_COUNT = 188 };

// The UTF-8 bytes of every character, made once from sjis_decode, for
// converting text quickly: entry 0..255 for the bytes alone, then one for
// each lead and trail byte of the table.
struct SjisUtf8 {
    unsigned char length;  // 0: undecodable
    char bytes[7];         // two code points take at most 6 bytes
};
extern const SjisUtf8* const SJIS_UTF8;
extern const int16_t* const SJIS_LEAD_INDEX;   // the row of a lead byte, or -1
extern const int16_t* const SJIS_TRAIL_INDEX;  // the column of a trail byte, or -1
enum { SJIS_UTF8_DOUBLE_START = 256 };

// UTF-8 of the character at p as sjis_decode reads it, into out (8 bytes
// room): returns the length written (0 for an undecodable character) and
// sets *taken to the bytes of p it takes.
inline int sjis_to_utf8(const unsigned char* p, size_t available, char* out, int* taken)
{
    const SjisUtf8* entry;
    int lead = SJIS_LEAD_INDEX[p[0]];
    int trail = lead >= 0 && available >= 2 ? SJIS_TRAIL_INDEX[p[1]] : -1;
    if (trail >= 0) {
        entry = &SJIS_UTF8[SJIS_UTF8_DOUBLE_START + lead * SJIS_TRAIL_COUNT + trail];
        *taken = 2;
    } else {
        entry = &SJIS_UTF8[p[0]];
        *taken = 1;
    }
    memcpy(out, entry->bytes, sizeof entry->bytes);  // a fixed copy: the caller reads length bytes
    return entry->length;
}

// Writes code point as UTF-8 into out (4 bytes room); returns its length.
// A code point that UTF-8 cannot carry (a surrogate, above U+10FFFF)
// gives U+FFFD.
int utf8_encode(uint32_t point, char* out);

// The code point of the UTF-8 character at p (a terminated text) and its
// length in *length: 1 and U+FFFD for a byte that starts none or a
// sequence cut short.
uint32_t utf8_decode(const unsigned char* p, int* length);

// Copies the first length bytes of UTF-8 text into out (size bytes, at
// least 1), terminated; when they do not fit, the copy ends before the
// first character that does not fit whole. Returns the bytes copied.
size_t utf8_copy_cut(char* out, size_t size, const char* text, size_t length);

// The generated table (sjis_unicode_table.cpp).
struct SjisLongCode {
    uint16_t code;  // lead << 8 | trail
    uint32_t first;
    uint32_t second;  // 0 when the code is one code point
};
extern const uint16_t SJIS_SINGLE_BYTE[128];
extern const char* const SJIS_DOUBLE_BYTE_HEX[SJIS_LEAD_COUNT];
extern const SjisLongCode SJIS_LONG_CODES[];
extern const int SJIS_LONG_CODE_COUNT;

#endif
