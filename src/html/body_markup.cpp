// Body markup conversion.
//
// The text is taken in units: a six-byte tag ("<", four code characters,
// ">") or a two-byte character, whatever its first byte. Control tags
// "<1Fxx>" (upper-case F) act by TAG_RULES; any other tag whose code
// begins with "A" or above is a gaiji and becomes a character reference;
// the remaining tags are dropped.
//
//   <1F06>２<1F07>                 -> <sub>２</sub>
//   <1F04>ＡＢ＆<1F05>の           -> AB&amp;の
//   <1F42>→参照<1F62>[1a2b:1f0]   -> <a href="#00001A2B01F0">参照</a>
//   <1F41><0000>あい<1F61>愛       -> heading あい, rest 愛
//   <1F09><0003>                   -> indent 2, "&#x1f09;&#x00;&#x03;"
//
// A line end is inserted after "。" (or a full stop mapped from a narrow
// stretch) once 256 bytes were written since the last one.
#include "html/body_markup.h"

#include <cstring>

#include "dictbake.h"
#include "gaiji/gaiji.h"
#include "sjis/fullwidth_table.h"
#include "sjis/number_fields.h"
#include "sjis/sjis.h"

namespace {

enum { SOFT_BREAK_LENGTH = 256 };

enum TagAction {
    TAG_DROP,           // consumes the tag, writes nothing
    TAG_NARROW_ON,      // starts a narrow stretch
    TAG_NARROW_OFF,     // ends it
    TAG_ELEMENT,        // writes text
    TAG_SKIP_ARGUMENT,  // consumes the tag and the tag after it
    TAG_PLACEHOLDER,    // writes text, consumes through end_tag
    TAG_FIGURE_TARGET,  // writes text, consumes through end_tag and the next "]"
    TAG_LINK,           // a link: text, "<1F62>", target in brackets
};

struct TagRule {
    const char* code;
    TagAction action;
    const char* text;
    const char* end_tag;
};

const TagRule TAG_RULES[] = {
    {"1F04", TAG_NARROW_ON, NULL, NULL},
    {"1F05", TAG_NARROW_OFF, NULL, NULL},
    {"1F06", TAG_ELEMENT, "<sub>", NULL},
    {"1F07", TAG_ELEMENT, "</sub>", NULL},
    {"1F0A", TAG_ELEMENT, "<br>", NULL},
    {"1F0E", TAG_ELEMENT, "<sup>", NULL},
    {"1F0F", TAG_ELEMENT, "</sup>", NULL},
    {"1F10", TAG_ELEMENT, "<nobr>", NULL},
    {"1F11", TAG_ELEMENT, "</nobr>", NULL},
    {"1F14", TAG_PLACEHOLDER, "[色見本]", "<1F15>"},
    {"1F1A", TAG_SKIP_ARGUMENT, NULL, NULL},
    {"1F1B", TAG_SKIP_ARGUMENT, NULL, NULL},
    {"1F1C", TAG_SKIP_ARGUMENT, NULL, NULL},
    {"1F39", TAG_PLACEHOLDER, "[動画]", "<1F59>"},
    {"1F3C", TAG_PLACEHOLDER, "[図版]", "<1F5C>"},
    {"1F41", TAG_SKIP_ARGUMENT, NULL, NULL},
    {"1F42", TAG_LINK, NULL, NULL},
    {"1F44", TAG_FIGURE_TARGET, "[図版]", "<1F64>"},
    {"1F45", TAG_PLACEHOLDER, "[図版]", "<1F65>"},
    {"1F4A", TAG_PLACEHOLDER, "[音声]", "<1F6A>"},
    {"1F4B", TAG_PLACEHOLDER, "[図版]", "<1F6B>"},
    {"1F4C", TAG_PLACEHOLDER, "[図版]", "<1F6C>"},
    {"1F4D", TAG_PLACEHOLDER, "[図版]", "<1F6D>"},
    {"1F4F", TAG_PLACEHOLDER, "[図版]", "<1F6F>"},
    {"1FE0", TAG_SKIP_ARGUMENT, NULL, NULL},
};

// Every other control tag.
const TagRule DROPPED_TAG = {NULL, TAG_DROP, NULL, NULL};

// Value of an upper-case hex digit as the rule codes write them, else -1:
// a tag code in lower case matches no rule.
inline int code_digit(char c)
{
    return c >= 'a' && c <= 'f' ? -1 : sjis_hex_digit_value(c);
}

// TAG_RULES by the last two code characters of the tag, read as a hex
// byte: 1 + the rule's index, 0 for a dropped tag. Filled by
// prepare_tables.
unsigned char s_rule_of_code[256];

void fill_rule_table(void)
{
    for (size_t i = 0; i < sizeof TAG_RULES / sizeof TAG_RULES[0]; i++) {
        const char* code = TAG_RULES[i].code;
        s_rule_of_code[code_digit(code[2]) * 16 + code_digit(code[3])] = (unsigned char)(i + 1);
    }
}

// Rule of the control tag at p ("<1F" and two more code characters).
const TagRule* find_tag_rule(const char* p)
{
    int high = code_digit(p[3]);
    int low = code_digit(p[4]);
    if (high < 0 || low < 0)
        return &DROPPED_TAG;
    int rule = s_rule_of_code[high * 16 + low];
    return rule > 0 ? &TAG_RULES[rule - 1] : &DROPPED_TAG;
}

// Appends length bytes of s at *o when they fit before limit (the place
// of the terminator); false when they do not, and nothing is written.
inline bool append_unit(char** o, const char* limit, const char* s, size_t length)
{
    if ((size_t)(limit - *o) < length)
        return false;
    memcpy(*o, s, length);
    *o += length;
    return true;
}

// Copies the raw link text [start, stop) into raw (LINK_TEXT_SIZE bytes)
// in whole units while they fit, and terminates it. False when a unit did
// not fit.
bool copy_link_text(char* raw, const char* start, const char* stop)
{
    const char* limit = raw + LINK_TEXT_SIZE - 1;
    char* o = raw;
    const char* p = start;
    while (p < stop) {
        size_t length = *p == '<' ? SJIS_TAG_SIZE : 2;
        if (length > (size_t)(stop - p))
            length = stop - p;  // cut by "<1F62>": the conversion drops it
        if (!append_unit(&o, limit, p, length))
            break;
        p += length;
    }
    *o = '\0';
    return p == stop;
}

// Hex digits at *p up to max; false without a digit or above max.
bool read_hex(const char** p, uint32_t max, uint32_t* value)
{
    const char* q = *p;
    uint32_t result = 0;
    for (;; q++) {
        int digit = sjis_hex_digit_value(*q);
        if (digit < 0)
            break;
        if (result > (max - digit) / 16)
            return false;
        result = result * 16 + digit;
    }
    if (q == *p)
        return false;
    *p = q;
    *value = result;
    return true;
}

// Reads a link target "[%lx:%x]" at p. The block must fit 32 bits and the
// offset 16, so that the href keeps its twelve digits; offset 2048 is
// taken as offset 0 of the next block, as body lines carry it.
bool parse_link_target(const char* p, TextPos* target)
{
    if (*p++ != '[' || !read_hex(&p, 0xFFFFFFFFu, &target->block) || *p++ != ':'
        || !read_hex(&p, 0xFFFFu, &target->offset) || *p != ']')
        return false;
    *target = text_pos_normalize(*target);
    return true;
}

char* convert_text(char* o, const char* limit, const char* p, bool narrow, unsigned* cuts);

// State of one conversion.
struct Conversion {
    bool narrow;
    bool no_link_end;  // no "<1F62>" follows: later links need not look again
    unsigned cuts;     // BodyCut bits
};

// The elements of a link: HREF_OPEN, twelve hex digits, HREF_CLOSE, the
// text, ANCHOR_CLOSE.
const char HREF_OPEN[] = "<a href=\"#";
const char HREF_CLOSE[] = "\">";
const char ANCHOR_CLOSE[] = "</a>";
enum {
    HREF_OPEN_LENGTH = sizeof HREF_OPEN - 1,
    ANCHOR_OPEN_LENGTH = HREF_OPEN_LENGTH + 12 + sizeof HREF_CLOSE - 1,
    ANCHOR_CLOSE_LENGTH = sizeof ANCHOR_CLOSE - 1,
};

// True when an anchor's opening element as convert_link writes it
// begins at p, before end.
bool anchor_opens_at(const char* p, const char* end)
{
    if (end - p < ANCHOR_OPEN_LENGTH || memcmp(p, HREF_OPEN, HREF_OPEN_LENGTH) != 0)
        return false;
    for (int i = 0; i < 12; i++)
        if (sjis_hex_digit_value(p[HREF_OPEN_LENGTH + i]) < 0)
            return false;
    return memcmp(p + HREF_OPEN_LENGTH + 12, HREF_CLOSE, sizeof HREF_CLOSE - 1) == 0;
}

// The first anchor opening in [p, end), or NULL. A "<" is never the
// second byte of a two-byte character.
const char* find_anchor(const char* p, const char* end)
{
    while ((p = (const char*)memchr(p, '<', (size_t)(end - p))) != NULL) {
        if (anchor_opens_at(p, end))
            return p;
        p++;
    }
    return NULL;
}

// The first ANCHOR_CLOSE in [p, end), or NULL.
const char* find_anchor_close(const char* p, const char* end)
{
    while ((p = (const char*)memchr(p, '<', (size_t)(end - p))) != NULL) {
        if (end - p >= ANCHOR_CLOSE_LENGTH && memcmp(p, ANCHOR_CLOSE, ANCHOR_CLOSE_LENGTH) == 0)
            return p;
        p++;
    }
    return NULL;
}

// The link at *cursor ("<1F42>"): writes the anchor at *o and moves both.
// False when the output is full.
bool convert_link(const char** cursor, char** o, const char* limit, Conversion* state)
{
    const char* p = *cursor + SJIS_TAG_SIZE;
    if ((unsigned char)p[0] == 0x81 && (unsigned char)p[1] == 0xA8)  // →
        p += 2;
    const char* text_stop = state->no_link_end ? NULL : strstr(p, "<1F62>");
    if (text_stop == NULL) {
        state->no_link_end = true;
        *cursor = p;  // no target: the text goes on as ordinary text
        return true;
    }
    char raw[LINK_TEXT_SIZE];
    if (!copy_link_text(raw, p, text_stop))
        state->cuts |= BODY_CUT_LINK;
    p = text_stop + SJIS_TAG_SIZE;
    TextPos target;
    bool has_target = parse_link_target(p, &target);
    *cursor = sjis_find_char_after(p, ']');

    // The link text reads as the text around it: in a narrow stretch its
    // letters and gaiji are narrow too.
    char converted[LINK_TEXT_SIZE];
    unsigned link_cuts = 0;
    size_t length = convert_text(converted, converted + LINK_TEXT_SIZE - 1, raw, state->narrow,
                                 &link_cuts) -
                    converted;
    if (link_cuts != 0)
        state->cuts |= BODY_CUT_LINK;
    if (!has_target)
        return append_unit(o, limit, converted, length);
    size_t needed = ANCHOR_OPEN_LENGTH + length + ANCHOR_CLOSE_LENGTH;
    if ((size_t)(limit - *o) < needed)
        return false;
    char* w = *o;
    w = sjis_append_text(w, HREF_OPEN);
    w = sjis_write_hex_digits(w, target.block, 8);
    w = sjis_write_hex_digits(w, target.offset, 4);
    w = sjis_append_text(w, HREF_CLOSE);
    memcpy(w, converted, length);
    w = sjis_append_text(w + length, ANCHOR_CLOSE);
    *o = w;
    return true;
}

// The control tag at *cursor: moves the cursor past what it consumes and
// appends its output. False when the output is full.
bool convert_control_tag(const char** cursor, char** o, const char* limit, Conversion* state)
{
    const char* p = *cursor;
    const TagRule* rule = find_tag_rule(p);
    switch (rule->action) {
    case TAG_DROP:
        *cursor = p + SJIS_TAG_SIZE;
        return true;
    case TAG_NARROW_ON:
    case TAG_NARROW_OFF:
        state->narrow = rule->action == TAG_NARROW_ON;
        *cursor = p + SJIS_TAG_SIZE;
        return true;
    case TAG_ELEMENT:
        *cursor = p + SJIS_TAG_SIZE;
        return append_unit(o, limit, rule->text, strlen(rule->text));
    case TAG_SKIP_ARGUMENT:
        *cursor = sjis_argument_complete(p) ? p + 2 * SJIS_TAG_SIZE : sjis_text_end(p);
        return true;
    case TAG_PLACEHOLDER:
        *cursor = sjis_skip_past(p + SJIS_TAG_SIZE, rule->end_tag);
        return append_unit(o, limit, rule->text, strlen(rule->text));
    case TAG_FIGURE_TARGET:
        *cursor = sjis_find_char_after(sjis_skip_past(p + SJIS_TAG_SIZE, rule->end_tag), ']');
        return append_unit(o, limit, rule->text, strlen(rule->text));
    case TAG_LINK:
        return convert_link(cursor, o, limit, state);
    }
    return true;
}

// Fills the rule table once, at the first conversion; the initialisation
// of a local static is safe when converters start together on several
// threads.
void prepare_tables(void)
{
    static const bool ready = (fill_rule_table(), true);
    (void)ready;
}

// Appends the narrow form of a full-width character mapped to ascii.
inline bool append_narrow(char** o, const char* limit, int ascii)
{
    switch (ascii) {
    case '"':
        return append_unit(o, limit, "&quot;", 6);
    case '&':
        return append_unit(o, limit, "&amp;", 5);
    case '\'':
        return append_unit(o, limit, "&apos;", 6);
    case '<':
        return append_unit(o, limit, "&lt;", 4);
    case '>':
        return append_unit(o, limit, "&gt;", 4);
    default:
        if (*o == limit)
            return false;
        *(*o)++ = (char)ascii;
        return true;
    }
}

// First unit in [from, stop) that begins with c, the units being two
// bytes counted from base (so a c at an odd distance is a trail byte),
// or stop when there is none.
const char* find_unit(const char* base, const char* from, const char* stop, char c)
{
    const char* q = from;
    while (q < stop) {
        q = (const char*)memchr(q, c, (size_t)(stop - q));
        if (q == NULL)
            return stop;
        if ((q - base) % 2 == 0)
            return q;
        q++;
    }
    return stop;
}

// Length of the run of two-byte units at p (end: the terminator) that are
// copied unchanged outside a narrow stretch: up to the first unit that
// begins with "<", a lone last byte, or a "。" that may be followed by a
// soft break. quiet is the number of bytes that may still be written
// before the soft-break length is reached: a "。" that ends within them
// cannot be, and stays in the run.
size_t plain_run_length(const char* p, const char* end, long quiet)
{
    const char* stop = p + ((end - p) & ~(ptrdiff_t)1);  // a lone last byte is no unit
    const char* run_end = find_unit(p, p, stop, '<');
    // A "。" at distance k from p ends at k + 2: it counts from quiet - 2 on.
    long first = quiet - 2 > 0 ? quiet - 2 : 0;
    if (first >= run_end - p)
        return (size_t)(run_end - p);
    const char* q = p + ((first + 1) & ~1L);
    while (q < run_end) {
        q = find_unit(p, q, run_end, '\x81');
        if (q < run_end && q[1] == '\x42') {  // 。
            run_end = q;
            break;
        }
        q += 2;
    }
    return (size_t)(run_end - p);
}

// Converts p into o, writing at most up to limit, where the terminator
// goes; returns the position of the terminator. narrow: p starts inside a
// narrow stretch. *cuts gets the BodyCut bits of what did not fit.
char* convert_text(char* o, const char* limit, const char* p, bool narrow, unsigned* cuts)
{
    char* const start = o;
    const char* const end = sjis_text_end(p);
    char* break_start = o;
    Conversion state = {narrow, false, 0};
    bool full = false;  // a unit did not fit: the rest is left out
    prepare_tables();
    while (*p != '\0' && !full) {
        if (!state.narrow) {
            // Plain two-byte units are copied as one block.
            size_t length = plain_run_length(p, end, SOFT_BREAK_LENGTH - (long)(o - break_start));
            if (length > 0) {
                size_t room = (size_t)(limit - o) & ~(size_t)1;  // whole units only
                full = length > room;
                if (full)
                    length = room;
                memcpy(o, p, length);
                o += length;
                p += length;
                continue;
            }
        }
        if (*p == '<') {
            if (!sjis_tag_complete(p))
                break;  // cut off by the terminator
            if (p[1] == '1' && p[2] == 'F') {
                full = !convert_control_tag(&p, &o, limit, &state);
                continue;
            }
            if ((unsigned char)p[1] >= 'A') {
                char ref[GAIJI_REF_SIZE];
                size_t length = gaiji_char_ref(p, state.narrow, ref);
                full = !append_unit(&o, limit, ref, length);
                if (full)
                    continue;
            }
            p += SJIS_TAG_SIZE;
            continue;
        }
        if (p[1] == '\0')
            break;  // a last byte without its partner
        unsigned char lead = (unsigned char)p[0];
        unsigned char trail = (unsigned char)p[1];
        bool break_point;
        int ascii = state.narrow ? sjis_fullwidth_ascii(lead, trail) : -1;
        if (ascii >= 0) {
            full = !append_narrow(&o, limit, ascii);
            if (full)
                continue;
            break_point = ascii == '.';
        } else {
            full = limit - o < 2;
            if (full)
                continue;
            o[0] = p[0];
            o[1] = p[1];
            o += 2;
            break_point = lead == 0x81 && trail == 0x42;  // 。
        }
        p += 2;
        if (break_point && o - break_start >= SOFT_BREAK_LENGTH && o < limit) {
            *o++ = '\n';
            break_start = o;
        }
    }
    if (o - start >= 4 && memcmp(o - 4, "<br>", 4) == 0)
        o -= 4;
    *o = '\0';
    *cuts = state.cuts | (full ? BODY_CUT_TEXT : 0);
    return o;
}

}  // namespace

char* convert_body_markup(char* out, size_t size, const char* text)
{
    convert_body_markup_length(out, size, text);
    return out;
}

size_t convert_body_markup_length(char* out, size_t size, const char* text, unsigned* cuts)
{
    unsigned ignored;
    if (cuts == NULL)
        cuts = &ignored;
    *cuts = 0;
    if (size == 0)
        return 0;
    return (size_t)(convert_text(out, out + size - 1, text, false, cuts) - out);
}

const char* title_without_links(const char* html, size_t length, char* out, size_t* title_length)
{
    const char* end = html + length;
    const char* anchor = find_anchor(html, end);
    *title_length = length;
    if (anchor == NULL)
        return html;
    char* o = out;
    const char* p = html;
    while (anchor != NULL) {
        memcpy(o, p, (size_t)(anchor - p));
        o += anchor - p;
        // The link text runs to its "</a>": links do not nest.
        const char* text = anchor + ANCHOR_OPEN_LENGTH;
        const char* close = find_anchor_close(text, end);
        const char* text_end = close != NULL ? close : end;
        memcpy(o, text, (size_t)(text_end - text));
        o += text_end - text;
        p = close != NULL ? close + ANCHOR_CLOSE_LENGTH : end;
        anchor = find_anchor(p, end);
    }
    memcpy(o, p, (size_t)(end - p));
    o += end - p;
    *o = '\0';
    *title_length = (size_t)(o - out);
    return out;
}

// A leading indent tag with its whole argument. Cut off by the end of
// the text it is no indent; the conversion drops the cut tag.
static bool begins_indent(const char* text)
{
    return sjis_begins_tag(text, "<1F09>") && sjis_argument_complete(text);
}

void split_body_line(const char* text, char* raw_heading, BodyLineParts* parts)
{
    parts->has_indent = begins_indent(text);
    parts->indent = 0;
    if (parts->has_indent)
        text = parse_indent(text, &parts->indent);
    parts->heading_tag = sjis_begins_tag(text, "<1F41>");
    parts->has_heading_indent = false;
    parts->heading_indent = 0;
    raw_heading[0] = '\0';
    if (parts->heading_tag) {
        // Without a usable heading, the raw heading is empty and the whole
        // text from "<1F41>" on comes back as the rest.
        text = split_heading(text, raw_heading);
        parts->has_heading_indent = begins_indent(text);
        if (parts->has_heading_indent)
            text = parse_indent(text, &parts->heading_indent);
    }
    parts->rest = text;
}

bool body_line_converts_whole(const char* text, char* raw_heading, char* html,
                              size_t html_size)
{
    BodyLineParts parts;
    split_body_line(text, raw_heading, &parts);
    unsigned cuts = 0;
    convert_body_markup_length(html, html_size, parts.rest, &cuts);
    return (cuts & BODY_CUT_TEXT) == 0;
}


size_t indent_prefix(int value, char* out)
{
    static const char START[] = "&#x1f09;&#x00;&#x";
    // "&#x1f09;&#x00;&#x%02x;" with value + 1
    char* o = sjis_write_hex_number(sjis_append_text(out, START), (unsigned)value + 1u, 2, false);
    o[0] = ';';
    o[1] = '\0';
    return (size_t)(o + 1 - out);
}
