// Key and heading text normalisation.
//
// Raw text is dump markup: two-byte Shift_JIS characters and six-byte tags
// "<" CODE ">". <1F04> opens a narrow stretch and <1F05> closes it; inside
// one, a full-width character with an ASCII twin becomes that byte (five
// of them as entities, the bar as "&#x7C;"). A tag whose code starts at
// "A" or above is a gaiji and becomes a character reference; every other
// tag vanishes. Everything else is copied two bytes at a time.
//
//   <1F04>ＡＢ＆<1F05>かな<A121><1F06>   ->   AB&amp;かな&#xE000;
#include <cstring>

#include "gaiji/gaiji.h"
#include "index/index.h"
#include "sjis/sjis.h"

enum { TAG_LENGTH = 6 };

// Mapped ASCII bytes of a narrow stretch that need another form: the
// markup characters, and the bar that separates the fields of a converted
// index line (so a key never ends early).
static const struct {
    char c;
    const char* text;
} NARROW_ESCAPES[] = {
    {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"},
    {'<', "&lt;"},   {'>', "&gt;"},  {'|', "&#x7C;"},
};

// True when the six bytes of a tag at p are all before the terminator.
static bool is_whole_tag(const char* p)
{
    for (int i = 0; i < TAG_LENGTH; i++) {
        if (p[i] == '\0')
            return false;
    }
    return true;
}

// Text of the ASCII byte c of a narrow stretch; one holds 2 bytes.
static const char* narrow_text(int c, char* one)
{
    for (const auto& escape : NARROW_ESCAPES) {
        if (escape.c == c)
            return escape.text;
    }
    one[0] = (char)c;
    one[1] = '\0';
    return one;
}

char* normalize_key_text(char* out, const char* raw)
{
    size_t length = 0;
    bool narrow = false;
    const char* p = raw;
    while (*p != '\0') {
        char piece[3];
        const char* text;
        int step;
        if (*p == '<') {
            if (!is_whole_tag(p))
                break;  // a tag cut off by the end of the text is dropped
            step = TAG_LENGTH;
            text = "";
            if ((unsigned char)p[1] >= 0x41)
                text = gaiji_char_ref(p, narrow);
            else if (memcmp(p + 1, "1F04", 4) == 0)
                narrow = true;
            else if (memcmp(p + 1, "1F05", 4) == 0)
                narrow = false;
        } else if (p[1] == '\0') {
            // A lone last byte: kept when it is ASCII, dropped when it is a
            // lead byte that has lost its trail.
            if ((unsigned char)*p >= 0x80)
                break;
            step = 1;
            piece[0] = *p;
            piece[1] = '\0';
            text = piece;
        } else {
            step = 2;
            int c = narrow ? fullwidth_to_ascii(p) : -1;
            if (c >= 0) {
                text = narrow_text(c, piece);
            } else {
                piece[0] = p[0];
                piece[1] = p[1];
                piece[2] = '\0';
                text = piece;
            }
        }
        // Cut at the last whole piece that fits.
        size_t add = strlen(text);
        if (length + add > KEY_TEXT_SIZE - 1)
            break;
        append_text(out + length, text);
        length += add;
        p += step;
    }
    out[length] = '\0';
    return out;
}
