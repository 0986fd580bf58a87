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
#include "sjis/fullwidth_table.h"
#include "sjis/sjis.h"

enum { TAG_LENGTH = 6 };

namespace {

// Mapped ASCII bytes of a narrow stretch that need another form: the
// markup characters, and the bar that separates the fields of a converted
// index line (so a key never ends early).
struct NarrowEscape {
    char c;
    const char* text;
};
constexpr NarrowEscape NARROW_ESCAPES[] = {
    {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"},
    {'<', "&lt;"},   {'>', "&gt;"},  {'|', "&#x7C;"},
};

// The escape of each ASCII byte, NULL when it stands for itself: a
// constant table, built at compile time.
struct EscapeTable {
    const char* text[128];
};

constexpr EscapeTable build_escape_table()
{
    EscapeTable table = {};
    for (const NarrowEscape& escape : NARROW_ESCAPES)
        table.text[(unsigned char)escape.c] = escape.text;
    return table;
}

constexpr EscapeTable ESCAPE_OF = build_escape_table();

}  // namespace

// True when the six bytes of a tag at p are all before the terminator.
static bool is_whole_tag(const char* p)
{
    for (int i = 0; i < TAG_LENGTH; i++) {
        if (p[i] == '\0')
            return false;
    }
    return true;
}

// Length of the run of two-byte units at p that are copied as they are
// outside a narrow stretch: up to a tag, the terminator or a lone last byte.
static size_t plain_run_length(const char* p)
{
    const char* q = p;
    while (q[0] != '<' && q[0] != '\0' && q[1] != '\0')
        q += 2;
    return (size_t)(q - p);
}

char* normalize_key_text(char* out, const char* raw)
{
    normalize_key_text_length(out, raw);
    return out;
}

size_t normalize_key_text_length(char* out, const char* raw, bool* cut)
{
    size_t length = 0;
    bool narrow = false;
    bool full = false;  // a piece did not fit: the rest is left out
    const char* p = raw;
    while (*p != '\0') {
        if (!narrow) {
            size_t run = plain_run_length(p);
            size_t room = (KEY_TEXT_SIZE - 1 - length) & ~(size_t)1;  // whole units
            if (run > room) {
                memcpy(out + length, p, room);
                length += room;
                full = true;
                break;  // cut at the last whole character that fits
            }
            memcpy(out + length, p, run);
            length += run;
            p += run;
            if (*p == '\0')
                break;
        }
        char piece[2];
        char ref[GAIJI_REF_SIZE];
        const char* text;
        int step;
        if (*p == '<') {
            if (!is_whole_tag(p))
                break;  // a tag cut off by the end of the text is dropped
            step = TAG_LENGTH;
            text = "";
            if ((unsigned char)p[1] >= 0x41) {
                gaiji_char_ref(p, narrow, ref);
                text = ref;
            } else if (memcmp(p + 1, "1F04", 4) == 0) {
                narrow = true;
            } else if (memcmp(p + 1, "1F05", 4) == 0) {
                narrow = false;
            }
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
            int c = narrow ? sjis_fullwidth_ascii((unsigned char)p[0], (unsigned char)p[1]) : -1;
            if (c < 0) {
                // Two bytes copied as they are.
                full = length + 2 > KEY_TEXT_SIZE - 1;
                if (full)
                    break;
                out[length] = p[0];
                out[length + 1] = p[1];
                length += 2;
                p += 2;
                continue;
            }
            step = 2;
            text = ESCAPE_OF.text[c];  // c is ASCII
            if (text == NULL) {
                // The mapped ASCII byte itself.
                full = length + 1 > KEY_TEXT_SIZE - 1;
                if (full)
                    break;
                out[length++] = (char)c;
                p += 2;
                continue;
            }
        }
        // Cut at the last whole piece that fits.
        size_t add = strlen(text);
        full = length + add > KEY_TEXT_SIZE - 1;
        if (full)
            break;
        memcpy(out + length, text, add);
        length += add;
        p += step;
    }
    out[length] = '\0';
    if (cut != NULL)
        *cut = full;
    return length;
}
