// The Shift_JIS toolkit. See sjis.h for the character model.
#include "sjis/sjis.h"

#include <cstring>

#include "sjis/fullwidth_table.h"
#include "sjis/number_fields.h"

int sjis_hex_pair(const char* p)
{
    // A byte that is no hex digit resets the value and the scan goes on: "1F" gives 31, "G1" gives
    // 1, "1G" and a lone "1" give 0.
    int value = 0;
    for (int i = 0; i < 2; i++) {
        if (i == 1 && p[0] == '\0')
            break;
        int digit = sjis_hex_digit_value(p[i]);
        value = digit < 0 ? 0 : value * 16 + digit;
    }
    return value;
}

const char* sjis_skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

const char* sjis_find_char_after(const char* p, char c)
{
    while (*p != '\0') {
        if (*p == c)
            return p + 1;
        // Stepping by whole characters keeps a trail byte from matching c, as the 0x5C in 0x95
        // 0x5C would match a backslash.
        p += sjis_char_length(p);
    }
    return p;
}

const char* sjis_skip_past(const char* p, const char* pattern)
{
    const char* found = strstr(p, pattern);
    if (found == NULL)
        return sjis_text_end(p);
    return found + strlen(pattern);
}

const char* sjis_text_end(const char* p)
{
    return p + strlen(p);
}

char* sjis_append_text(char* dest, const char* source)
{
    size_t length = strlen(source);
    memcpy(dest, source, length);
    // No terminator is copied; the returned position is where the next append goes, and the caller
    // must end the text.
    return dest + length;
}

int sjis_fullwidth_to_ascii(const char* p)
{
    return sjis_fullwidth_ascii((unsigned char)p[0], (unsigned char)p[1]);
}

// Shared body of the two copy functions: stops at NUL, CR, LF, or a
// first byte that is_stop accepts.
template <typename StopTest>
static const char* copy_until(const char* source, char* dest, StopTest is_stop)
{
    // Find the end first, then copy the bytes passed over in one piece.
    const char* end = source;
    while (*end != '\0' && *end != '\r' && *end != '\n' && !is_stop(*end))
        end += sjis_char_length(end);
    memcpy(dest, source, (size_t)(end - source));
    // dest must hold the bytes passed over plus this NUL, at most strlen(source) + 1.
    dest[end - source] = '\0';
    return end;
}

const char* sjis_copy_until_any(const char* source, char* dest, const char* stops)
{
    // strchr also finds the NUL that ends stops, but copy_until tests for NUL before calling this.
    return copy_until(source, dest, [stops](char c) { return strchr(stops, c) != NULL; });
}

const char* sjis_copy_until_char(const char* source, char* dest, char stop)
{
    return copy_until(source, dest, [stop](char c) { return c == stop; });
}

int sjis_is_all_kana(const char* text)
{
    const unsigned char* p = (const unsigned char*)text;
    while (p[0] != '\0') {
        unsigned char lead = p[0];
        unsigned char trail = p[1];
        // A lead byte 0x83 before the NUL would pass the trail test below, and p += 2 would then
        // step over the terminator.
        if (trail == '\0')
            return 0;
        bool kana = (lead == 0x81 && trail == 0x5B)     // ー
                    || (lead == 0x82 && trail >= 0x9F)  // ぁ..ん
                    || (lead == 0x83 && trail <= 0x96); // ァ..ヶ
        if (!kana)
            return 0;
        p += 2;
    }
    // An empty text also ends here and counts as all kana.
    return 1;
}
