// The Shift_JIS toolkit. See sjis.h for the character model.
#include "sjis/sjis.h"

#include <cstring>

#include "sjis/fullwidth_table.h"

static inline bool is_lead_byte(char c)
{
    return (unsigned char)c >= 0x80;
}

// Length of the character at p: 2 for a lead byte with its trail, 1 for
// a one-byte character or a lead byte cut off by the terminator.
static inline int char_length(const char* p)
{
    return is_lead_byte(p[0]) && p[1] != '\0' ? 2 : 1;
}

static int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int hex_pair(const char* p)
{
    int value = 0;
    for (int i = 0; i < 2; i++) {
        if (i == 1 && p[0] == '\0')
            break;
        int digit = hex_digit_value(p[i]);
        value = digit < 0 ? 0 : value * 16 + digit;
    }
    return value;
}

const char* skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

const char* find_char_after(const char* p, char c)
{
    while (*p != '\0') {
        if (*p == c)
            return p + 1;
        p += char_length(p);
    }
    return p;
}

const char* skip_past(const char* p, const char* pattern)
{
    const char* found = strstr(p, pattern);
    if (found == NULL)
        return text_end(p);
    return found + strlen(pattern);
}

const char* text_end(const char* p)
{
    return p + strlen(p);
}

char* append_text(char* dest, const char* source)
{
    size_t length = strlen(source);
    memcpy(dest, source, length);
    return dest + length;
}

int fullwidth_to_ascii(const char* p)
{
    return fullwidth_ascii((unsigned char)p[0], (unsigned char)p[1]);
}

// Shared body of the two copy functions: stops at NUL, CR, LF, or a
// first byte that is_stop accepts.
template <typename StopTest>
static const char* copy_until(const char* source, char* dest, StopTest is_stop)
{
    // Find the end first, then copy the bytes passed over in one piece.
    const char* end = source;
    while (*end != '\0' && *end != '\r' && *end != '\n' && !is_stop(*end))
        end += char_length(end);
    memcpy(dest, source, (size_t)(end - source));
    dest[end - source] = '\0';
    return end;
}

const char* copy_until_any(const char* source, char* dest, const char* stops)
{
    return copy_until(source, dest, [stops](char c) { return strchr(stops, c) != NULL; });
}

const char* copy_until_char(const char* source, char* dest, char stop)
{
    return copy_until(source, dest, [stop](char c) { return c == stop; });
}

int is_all_kana(const char* text)
{
    const unsigned char* p = (const unsigned char*)text;
    while (p[0] != '\0') {
        unsigned char lead = p[0];
        unsigned char trail = p[1];
        if (trail == '\0')
            return 0;
        bool kana = (lead == 0x81 && trail == 0x5B)     // ー
                    || (lead == 0x82 && trail >= 0x9F)  // ぁ..ん
                    || (lead == 0x83 && trail <= 0x96); // ァ..ヶ
        if (!kana)
            return 0;
        p += 2;
    }
    return 1;
}
