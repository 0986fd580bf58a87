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

// Narrow forms of the full-width characters with lead byte 0x81 or 0x82,
// by lead - 0x81 and trail byte: the ASCII byte fullwidth_to_ascii gives,
// or -1; and the escape of each ASCII byte, NULL when it stands for
// itself. Filled at the first normalisation, looked up inline.
static signed char s_narrow_form[2][256];
static const char* s_escape_of[128];
static bool s_tables_ready = false;

static void fill_tables(void)
{
    for (int lead = 0; lead < 2; lead++)
        for (int trail = 0; trail < 256; trail++) {
            const char unit[3] = {(char)(0x81 + lead), (char)trail, '\0'};
            s_narrow_form[lead][trail] = (signed char)fullwidth_to_ascii(unit);
        }
    for (const auto& escape : NARROW_ESCAPES)
        s_escape_of[(unsigned char)escape.c] = escape.text;
    s_tables_ready = true;
}

// fullwidth_to_ascii of the two bytes at p, from the table.
static inline int narrow_form(const char* p)
{
    unsigned char lead = (unsigned char)p[0];
    if (lead != 0x81 && lead != 0x82)
        return -1;
    return s_narrow_form[lead - 0x81][(unsigned char)p[1]];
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

size_t normalize_key_text_length(char* out, const char* raw)
{
    if (!s_tables_ready)
        fill_tables();
    size_t length = 0;
    bool narrow = false;
    const char* p = raw;
    while (*p != '\0') {
        if (!narrow) {
            size_t run = plain_run_length(p);
            size_t room = (KEY_TEXT_SIZE - 1 - length) & ~(size_t)1;  // whole units
            if (run > room) {
                memcpy(out + length, p, room);
                length += room;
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
            int c = narrow ? narrow_form(p) : -1;
            if (c < 0) {
                // Two bytes copied as they are.
                if (length + 2 > KEY_TEXT_SIZE - 1)
                    break;
                out[length] = p[0];
                out[length + 1] = p[1];
                length += 2;
                p += 2;
                continue;
            }
            step = 2;
            text = s_escape_of[c];  // c is ASCII
            if (text == NULL) {
                // The mapped ASCII byte itself.
                if (length + 1 > KEY_TEXT_SIZE - 1)
                    break;
                out[length++] = (char)c;
                p += 2;
                continue;
            }
        }
        // Cut at the last whole piece that fits.
        size_t add = strlen(text);
        if (length + add > KEY_TEXT_SIZE - 1)
            break;
        memcpy(out + length, text, add);
        length += add;
        p += step;
    }
    out[length] = '\0';
    return length;
}
