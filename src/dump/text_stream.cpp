// The text stream parser and the body and heading dumps (see
// text_stream.h for the unit forms and the line rules).
#include "dump/text_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "html/body_markup.h"
#include "sjis/jis.h"

namespace {

// Cuts a byte stream into units and renders them as markup, either as the running lines of a body
// dump or as one heading line. Both paths measure a unit with text_unit_length, render it with
// write_unit_markup and advance by the measured length. BodyDump carries the line state from one
// feed to the next, so body_dump_start comes first and chunks follow in stream order. The final
// feed can leave a line open, which body_dump_break then ends.
const char HEX[] = "0123456789ABCDEF";

// "<XXXX>" for the two bytes at p.
inline size_t write_tag(const unsigned char* p, char* out)
{
    out[0] = '<';
    out[1] = HEX[p[0] >> 4];
    out[2] = HEX[p[0] & 0xF];
    out[3] = HEX[p[1] >> 4];
    out[4] = HEX[p[1] & 0xF];
    out[5] = '>';
    return 6;
}

// A character as Shift_JIS, anything else as a tag.
inline size_t write_pair(const unsigned char* p, char* out)
{
    if (is_jis_pair(p[0], p[1])) {
        jis_to_sjis(p[0], p[1], out);
        return 2;
    }
    return write_tag(p, out);
}

// Value of the BCD bytes at p; a nibble above 9 counts as its value.
unsigned long long bcd_value(const unsigned char* p, size_t count)
{
    // Each byte adds two decimal digits: 00 00 01 23 gives 123, which is 7b in hex. A byte of 1A
    // gives 10 + 10 = 20.
    unsigned long long value = 0;
    for (size_t i = 0; i < count; i++)
        value = value * 100 + (p[i] >> 4) * 10 + (p[i] & 0xF);
    return value;
}

inline bool is_code(const unsigned char* p, unsigned char code)
{
    return p[0] == 0x1F && p[1] == code;
}

}  // namespace

size_t text_unit_length(const unsigned char* p, size_t avail)
{
    if (avail < 2)
        return 0;
    // Stands for characters, gaiji and every control code the switch doesn't list.
    size_t length = 2;
    if (p[0] == 0x1F) {
        switch (p[1]) {
        case 0x09: case 0x14: case 0x41: case 0x4C:
        case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
        case 0xE0:
            length = 4;
            break;
        // 1F 42 00 01 is one unit of four bytes, while in 1F 42 22 2A the character after the code
        // is a unit of its own.
        case 0x42:  // its argument only when a zero byte follows
            if (avail < 3)
                return 0;
            length = p[2] == 0x00 ? 4 : 2;
            break;
        // A following 1F starts the next control sequence, so it is not taken as an argument.
        case 0x45:
            if (avail < 3)
                return 0;
            length = p[2] == 0x1F ? 2 : 4;
            break;
        // The choice depends on bytes 8 and 9, so even the eight-byte form is reported only once
        // ten bytes are at hand.
        case 0x4B:  // ten bytes when its end code comes right after eight
            if (avail < 10)
                return 0;
            length = p[8] == 0x1F && p[9] == 0x6B ? 10 : 8;
            break;
        case 0x39: length = 46; break;
        case 0x3C: length = 20; break;
        case 0x44: length = 12; break;
        case 0x4A: length = 18; break;
        case 0x4D: length = 20; break;
        case 0x4F: length = 34; break;
        case 0x52: length = 8; break;
        case 0x53: length = 10; break;
        case 0x62: case 0x63: case 0x64: length = 8; break;
        default: break;
        }
    }
    return length <= avail ? length : 0;
}

size_t write_unit_markup(const unsigned char* p, size_t length, char* out)
{
    if (p[0] != 0x1F)
        return write_pair(p, out);
    size_t used = write_tag(p, out);
    // The length test matters for a cut unit, which body_dump_feed passes as two bytes: the six
    // position bytes must not be read then.
    if (length == 8 && (p[1] == 0x62 || p[1] == 0x63 || p[1] == 0x64))
        return used + format_page_offset(bcd_value(p + 2, 4), (unsigned long)bcd_value(p + 6, 2),
                                         out + used);
    // Arguments stay tags even when their bytes would form a character: 30 21 here gives <3021>.
    for (size_t i = 2; i + 1 < length; i += 2)
        used += write_tag(p + i, out + used);
    return used;
}

size_t write_plain_markup(const unsigned char* p, size_t length, char* out)
{
    size_t used = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        if (is_jis_pair(p[i], p[i + 1])) {
            jis_to_sjis(p[i], p[i + 1], out + used);
            used += 2;
        } else {
            used += write_tag(p + i, out + used);
        }
    }
    return used;
}

// --- the body dump ----------------------------------------------------------

namespace {

enum {
    // A line holds its markup, a narrow stretch's tags added around a
    // split, and room for the terminator of a measure.
    HOLD_TEXT_SIZE = BODY_READ_LIMIT + 2 * UNIT_MARKUP_MAX,
    // Units other than characters in a held line (each six bytes of
    // markup at least), the line's start and the tags added to it.
    HOLD_MARKS = BODY_READ_LIMIT / 6 + 8,
    ADDED_TAG_LENGTH = 6,  // "<1F04>" or "<1F05>"
};

// Spans whose start and end must stay on one line, by the second byte of
// their control codes.
struct SpanCodes {
    unsigned char start, end;
};
constexpr SpanCodes SPANS[] = {
    {0x06, 0x07},  // subscript
    {0x0E, 0x0F},  // superscript
    {0x10, 0x11},  // no-break stretch
    {0x12, 0x13},  // emphasis
    {0x14, 0x15},  // colour sample
    {0x39, 0x59},  // movie
    {0x3C, 0x5C},  // figure
    {0x41, 0x61},  // heading
    {0x42, 0x62},  // link, up to its target position
    {0x44, 0x64},  // figure, up to its position
    {0x45, 0x65},  // figure
    {0x4A, 0x6A},  // sound
    {0x4B, 0x6B},  // figure
    {0x4C, 0x6C},  // figure
    {0x4D, 0x6D},  // figure
    {0x4F, 0x6F},  // figure
    {0xE0, 0xE1},  // decoration (emphasis with its kind)
};
constexpr size_t SPAN_COUNT = sizeof SPANS / sizeof SPANS[0];

// SPANS by the second byte of a control code: 1 + the span's index for a
// start, the negative for an end, 0 for neither.
struct SpanTable {
    signed char of_code[256];
    constexpr SpanTable() : of_code()
    {
        for (size_t i = 0; i < SPAN_COUNT; i++) {
            of_code[SPANS[i].start] = (signed char)(i + 1);
            of_code[SPANS[i].end] = (signed char)-(int)(i + 1);
        }
    }
};
constexpr SpanTable SPAN_TABLE;

// States at a place of a held line.
enum { STATE_NARROW = 1, STATE_IN_SPAN = 2 };

// A unit other than a character in a held line, or a tag the dump added.
// Characters follow it up to the next mark, two bytes of markup and two
// of the book each; every place between two of them is a unit boundary.
struct LineMark {
    uint32_t start;     // its markup in the line
    uint32_t end;
    uint32_t book_end;  // book bytes of the line up to its end
    unsigned char after;  // STATE_ bits after it
    bool leads;  // an indent or heading tag: a line must not begin with it
};

}  // namespace

// The open line of a body dump, held until it ends so that it can be
// split where dictbake would not take it whole.
struct BodyHold {
    size_t read_limit;  // as in BodyDump
    size_t html_size;
    // No unit converts to more than three times its markup ("＂" in a
    // narrow stretch becomes "&quot;"), so a line up to html_size / 4
    // bytes always fits the line buffer and is not measured.
    size_t always_fits;
    bool open;
    unsigned long long start;  // book position of its first unit
    size_t limit;   // the markup it may hold: the read limit less its position and line end
    size_t length;  // markup held
    size_t text_start;  // no split at or before: the end of the leading tags
    bool text_begun;    // a unit after the leading indent and heading tags came
    bool reopen;        // a narrow stretch goes on from the line before
    bool narrow;        // the state at its end, as written
    uint32_t spans;     // the spans open at its end, a bit for each of SPANS
    size_t marks;
    LineMark mark[HOLD_MARKS];
    char text[HOLD_TEXT_SIZE];
    char raw_heading[RAW_HEADING_SIZE];  // scratch of a measure
    char html[REST_HTML_SIZE];
};

namespace {

const char NARROW_ON[] = "<1F04>";
const char NARROW_OFF[] = "<1F05>";

unsigned char hold_state(const BodyHold* h)
{
    return (unsigned char)((h->narrow ? STATE_NARROW : 0) | (h->spans != 0 ? STATE_IN_SPAN : 0));
}

// The markup of a position as it leads a line.
size_t position_length(unsigned long long pos)
{
    char position[40];
    return format_position(pos, position);
}

void open_hold(BodyDump* dump, unsigned long long pos)
{
    BodyHold* h = dump->hold;
    // The limits in force, kept within the hold's buffers.
    h->read_limit = std::min(dump->read_limit, (size_t)BODY_READ_LIMIT);
    h->html_size = std::min(dump->html_size, (size_t)REST_HTML_SIZE);
    h->always_fits = h->html_size / 4;
    h->open = true;
    h->start = pos;
    h->limit = h->read_limit - 1 - position_length(pos);
    h->length = 0;
    h->text_start = HOLD_TEXT_SIZE;
    h->text_begun = false;
    h->reopen = dump->narrow;
    h->narrow = false;
    h->spans = 0;
    h->marks = 1;
    h->mark[0] = LineMark{0, 0, 0, 0, false};
}

// Appends markup that is a mark of its own: a unit other than a
// character (book bytes its length in the book) or an added tag (0).
void hold_mark(BodyHold* h, const char* markup, size_t length, size_t book, bool leads)
{
    const LineMark* last = &h->mark[h->marks - 1];
    LineMark* m = &h->mark[h->marks++];
    m->start = (uint32_t)h->length;
    m->end = (uint32_t)(h->length + length);
    m->book_end = (uint32_t)(last->book_end + (h->length - last->end) + book);
    m->leads = leads;
    memcpy(h->text + h->length, markup, length);
    h->length += length;
    m->after = hold_state(h);
}

// The mark whose run holds the boundary x: the last that ends at or before it.
size_t run_of(const BodyHold* h, size_t x)
{
    size_t low = 0, high = h->marks - 1;
    while (low < high) {
        size_t middle = (low + high + 1) / 2;
        if (h->mark[middle].end <= x)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

size_t book_at(const BodyHold* h, size_t run, size_t x)
{
    return h->mark[run].book_end + (x - h->mark[run].end);
}

bool narrow_at(const BodyHold* h, size_t x)
{
    return (h->mark[run_of(h, x)].after & STATE_NARROW) != 0;
}

// The last unit boundary at or before x where the line may be split: not
// inside a span (when safe), not right before an indent or heading tag
// (end_leads: the unit to come after the held line is one), after the
// leading tags. 0 when there is none.
size_t last_split_point(const BodyHold* h, size_t x, bool safe, bool end_leads)
{
    for (size_t i = run_of(h, x) + 1; i-- > 0;) {
        const LineMark* m = &h->mark[i];
        if (safe && (m->after & STATE_IN_SPAN) != 0)
            continue;
        bool last = i + 1 == h->marks;
        size_t run_end = last ? h->length : h->mark[i + 1].start;
        size_t high = run_end < x ? run_end : x;
        size_t point = m->end + ((high - m->end) & ~(size_t)1);
        bool leads = last ? end_leads : h->mark[i + 1].leads;
        if (point == run_end && leads) {
            if (point < m->end + 2)
                continue;
            point -= 2;
        }
        return point > h->text_start ? point : 0;
    }
    return 0;
}

// The first place after the leading tags where the line may be split,
// inside a span or not; 0 when there is none.
size_t first_split_point(const BodyHold* h)
{
    for (size_t i = 0; i < h->marks; i++) {
        const LineMark* m = &h->mark[i];
        bool last = i + 1 == h->marks;
        size_t run_end = last ? h->length : h->mark[i + 1].start;
        size_t point = m->end;
        if (point <= h->text_start)
            point += (h->text_start - point + 2) & ~(size_t)1;
        if (point == run_end && !last && h->mark[i + 1].leads)
            point += 2;
        if (point <= run_end)
            return point;
    }
    return 0;
}

// True when dictbake takes the first x bytes of the line whole, closed
// where a narrow stretch is open there: read as one line, and its rest
// converted into the line buffer.
bool piece_fits(BodyHold* h, size_t x)
{
    if (x + ADDED_TAG_LENGTH <= h->always_fits && x + ADDED_TAG_LENGTH <= h->limit)
        return true;  // the common line, whether a stretch is closed or not
    bool narrow = narrow_at(h, x);
    size_t length = x + (narrow ? ADDED_TAG_LENGTH : 0);
    if (length > h->limit)
        return false;
    if (length <= h->always_fits)
        return true;
    char saved[ADDED_TAG_LENGTH + 1];
    memcpy(saved, h->text + x, sizeof saved);
    if (narrow)
        memcpy(h->text + x, NARROW_OFF, ADDED_TAG_LENGTH);
    h->text[length] = '\0';
    bool fits = body_line_converts_whole(h->text, h->raw_heading, h->html, h->html_size);
    memcpy(h->text + x, saved, sizeof saved);
    return fits;
}

// The last split point that fits (see piece_fits), or 0. The share of a
// line that converts into the buffer grows with its length, so a binary
// search over the places finds it.
size_t choose_split(BodyHold* h, bool safe, bool end_leads)
{
    size_t last = last_split_point(h, h->length, safe, end_leads);
    if (last == 0 || piece_fits(h, last))
        return last;
    size_t best = 0;
    size_t low = h->text_start + 1, high = last - 1;
    while (low <= high) {
        size_t middle = low + (high - low) / 2;
        size_t point = last_split_point(h, middle, safe, false);
        if (point == 0) {
            low = middle + 1;
        } else if (piece_fits(h, point)) {
            best = point;
            low = (point > middle ? point : middle) + 1;
        } else {
            high = point - 1;
        }
    }
    return best;
}

static_assert(HOLD_TEXT_SIZE + 41 <= DUMP_OUTPUT_SIZE, "a held line fits the output's buffer");

void write_line(BodyDump* dump, const char* text, size_t length, unsigned long long pos)
{
    // A line (the read limit at most) fits the output's buffer whole.
    char* out = dump_room(dump->out, length + 41);
    size_t used = format_position(pos, out);
    memcpy(out + used, text, length);
    out[used + length] = '\n';
    dump->out->used += used + length + 1;
    dump->lines++;
}

// Writes the held line up to a split point as a line of its own and keeps
// the rest as the open line, from the place in the book it begins.
void split_hold(BodyDump* dump, bool end_leads)
{
    BodyHold* h = dump->hold;
    bool forced = false;
    size_t x = choose_split(h, true, end_leads);
    if (x == 0) {
        forced = true;
        x = choose_split(h, false, end_leads);
        if (x == 0)
            x = first_split_point(h);  // its one unit fits whatever it is
        if (x == 0)
            x = h->length;  // leading tags alone: nothing better is left
    }
    size_t run = run_of(h, x);
    LineMark at = h->mark[run];
    bool narrow = (at.after & STATE_NARROW) != 0;
    size_t book = book_at(h, run, x);

    char saved[ADDED_TAG_LENGTH];
    memcpy(saved, h->text + x, sizeof saved);
    if (narrow)
        memcpy(h->text + x, NARROW_OFF, ADDED_TAG_LENGTH);
    write_line(dump, h->text, x + (narrow ? ADDED_TAG_LENGTH : 0), h->start);
    memcpy(h->text + x, saved, sizeof saved);
    note_place(&dump->splits, h->start + book);
    if (forced)
        note_place(&dump->forced, h->start + book);

    // The rest, led by the narrow stretch opened again.
    size_t prefix = narrow ? ADDED_TAG_LENGTH : 0;
    memmove(h->text + prefix, h->text + x, h->length - x);
    memcpy(h->text, NARROW_ON, prefix);
    size_t moved = x - prefix;
    size_t kept = 1;
    h->mark[0] = LineMark{0, (uint32_t)prefix, 0, at.after, false};
    for (size_t i = run + 1; i < h->marks; i++) {
        LineMark m = h->mark[i];
        m.start -= (uint32_t)moved;
        m.end -= (uint32_t)moved;
        m.book_end -= (uint32_t)book;
        h->mark[kept++] = m;
    }
    h->marks = kept;
    h->length -= moved;
    h->start += book;
    h->limit = h->read_limit - 1 - position_length(h->start);
    h->text_start = prefix;
    h->text_begun = true;
    h->reopen = false;
}

// Ends the open line: closes a narrow stretch, splits the line while
// dictbake would not take it whole, and writes it.
void finish_hold(BodyDump* dump)
{
    BodyHold* h = dump->hold;
    if (!h->open)
        return;
    if (h->narrow) {
        h->narrow = false;
        hold_mark(h, NARROW_OFF, ADDED_TAG_LENGTH, 0, false);
    }
    while (!piece_fits(h, h->length))
        split_hold(dump, false);
    write_line(dump, h->text, h->length, h->start);
    h->open = false;
}

// The spans a control unit opens or closes.
uint32_t update_spans(uint32_t spans, const unsigned char* p)
{
    int span = p[0] == 0x1F ? SPAN_TABLE.of_code[p[1]] : 0;
    if (span > 0)
        return spans | 1u << (span - 1);
    if (span < 0)
        return spans & ~(1u << (-span - 1));
    return spans;
}

inline bool leading_tag(const unsigned char* p)
{
    return is_code(p, 0x09) || is_code(p, 0x41) || is_code(p, 0x61);
}

// One unit of length bytes at p, at byte pos, into the held line.
void hold_unit(BodyDump* dump, const unsigned char* p, size_t length, unsigned long long pos)
{
    BodyHold* h = dump->hold;
    if (!h->open)
        open_hold(dump, pos);
    char markup[UNIT_MARKUP_MAX];
    size_t used = write_unit_markup(p, length, markup);
    if (p[0] != 0x1F && h->text_begun
        && h->length + used + (h->narrow ? ADDED_TAG_LENGTH : 0) <= h->limit) {
        // A character or a tag such as a gaiji in the text: no state
        // changes with it.
        if (used == 2) {
            memcpy(h->text + h->length, markup, 2);
            h->length += 2;
        } else {
            hold_mark(h, markup, used, length, false);
        }
        return;
    }
    bool line_end = is_code(p, 0x0A);
    bool leads = leading_tag(p);
    bool reopen, close;
    for (;;) {
        // The narrow stretch of the line before is opened again before
        // the first unit after the leading tags, unless that unit ends the
        // line or opens or closes a stretch itself.
        bool begins = !h->text_begun && !leads;
        reopen = begins && h->reopen && !line_end && !is_code(p, 0x04) && !is_code(p, 0x05);
        close = line_end && h->narrow;
        bool narrow = is_code(p, 0x04) || ((h->narrow || reopen) && !is_code(p, 0x05) && !line_end);
        size_t need = (reopen ? ADDED_TAG_LENGTH : 0) + (close ? ADDED_TAG_LENGTH : 0) + used
                      + (narrow ? ADDED_TAG_LENGTH : 0);
        if (h->length + need <= h->limit)
            break;
        split_hold(dump, leads);
    }
    if (!h->text_begun && !leads) {
        h->text_begun = true;
        h->reopen = false;
        if (reopen) {
            h->narrow = true;
            hold_mark(h, NARROW_ON, ADDED_TAG_LENGTH, 0, false);
        }
        h->text_start = h->length;
    }
    if (close) {
        h->narrow = false;
        hold_mark(h, NARROW_OFF, ADDED_TAG_LENGTH, 0, false);
    }
    if (is_code(p, 0x04) || is_code(p, 0x05))
        dump->narrow = h->narrow = p[1] == 0x04;
    h->spans = update_spans(h->spans, p);
    if (length == 2 && is_jis_pair(p[0], p[1])) {
        memcpy(h->text + h->length, markup, used);  // a character of the run
        h->length += used;
    } else {
        hold_mark(h, markup, used, length, leads);
    }
    if (line_end)
        finish_hold(dump);
}

unsigned long bcd_at(const unsigned char* p, size_t count)
{
    return (unsigned long)bcd_value(p, count);
}

// Notes a media reference; body_dump_end keeps each data position once.
void add_media(std::vector<MediaRef>* media, const MediaRef& ref)
{
    media->push_back(ref);
}

bool same_media(const MediaRef& a, const MediaRef& b)
{
    return a.kind == b.kind && a.page == b.page && a.offset == b.offset;
}

// By kind and data position, the first reference first.
bool media_before(const MediaRef& a, const MediaRef& b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.page != b.page)
        return a.page < b.page;
    if (a.offset != b.offset)
        return a.offset < b.offset;
    return a.first_use < b.first_use;
}

// The figures and sounds a unit refers to (see MediaRef).
void note_media(BodyDump* dump, const unsigned char* p, size_t length, unsigned long long pos)
{
    if (dump->media == NULL || p[0] != 0x1F)
        return;
    MediaRef ref = {};
    ref.first_use = pos;
    switch (p[1]) {
    case 0x44:  // a mono figure: its size now, its position at 1F64
        if (length == 12) {
            dump->mono = ref;
            dump->mono.kind = MEDIA_MONO;
            dump->mono.height = (int)bcd_at(p + 4, 4);
            dump->mono.width = (int)bcd_at(p + 8, 4);
            dump->mono_open = true;
        }
        return;
    case 0x64:
        if (dump->mono_open && length == 8) {
            dump->mono.page = bcd_at(p + 2, 4);
            dump->mono.offset = bcd_at(p + 6, 2);
            add_media(dump->media, dump->mono);
        }
        dump->mono_open = false;
        return;
    case 0x4D:
    case 0x3C:
        if (length == 20) {
            ref.kind = MEDIA_COLOR;
            ref.page = bcd_at(p + 14, 4);
            ref.offset = bcd_at(p + 18, 2);
            add_media(dump->media, ref);
        }
        return;
    case 0x4A:
        if (length == 18) {
            ref.kind = MEDIA_SOUND;
            ref.page = bcd_at(p + 6, 4);
            ref.offset = bcd_at(p + 10, 2);
            ref.end_page = bcd_at(p + 12, 4);
            ref.end_offset = bcd_at(p + 16, 2);
            add_media(dump->media, ref);
        }
        return;
    case 0x39:
        if (length == 46) {
            // Movies lie in files of their own; the position of the
            // reference tells one from another.
            ref.kind = MEDIA_MOVIE;
            ref.page = (unsigned long)(pos / BOOK_PAGE_SIZE + 1);
            ref.offset = (unsigned long)(pos % BOOK_PAGE_SIZE);
            add_media(dump->media, ref);
        }
        return;
    default:
        return;
    }
}

// One unit of the text stream: markers on lines of their own, the padding
// after them left out, everything else into the held line.
void body_unit(BodyDump* dump, const unsigned char* p, size_t length, unsigned long long pos)
{
    if (is_code(p, 0x02) || is_code(p, 0x03)) {
        finish_hold(dump);
        dump->padding = p[1] == 0x03;
        dump->narrow = false;  // a new text, or none
        char markup[UNIT_MARKUP_MAX];
        write_line(dump, markup, write_unit_markup(p, length, markup), pos);
        return;
    }
    if (dump->padding && p[0] == 0x00 && p[1] == 0x00)
        return;
    dump->padding = false;
    note_media(dump, p, length, pos);
    hold_unit(dump, p, length, pos);
}

}  // namespace

int body_dump_start(BodyDump* dump, DumpOutput* out)
{
    memset(dump, 0, sizeof *dump);
    dump->out = out;
    dump->read_limit = BODY_READ_LIMIT;
    dump->html_size = REST_HTML_SIZE;
    dump->padding = true;
    dump->hold = (BodyHold*)malloc(sizeof(BodyHold));
    if (dump->hold == NULL)
        return -1;
    dump->hold->open = false;
    return 0;
}

void body_dump_break(BodyDump* dump)
{
    finish_hold(dump);
}

void body_dump_restart(BodyDump* dump, DumpOutput* out, bool at_text_start,
                       std::vector<MediaRef>* media)
{
    dump->out = out;
    dump->hold->open = false;
    dump->padding = at_text_start;
    dump->narrow = false;
    dump->lines = 0;
    dump->splits = Places{};
    dump->forced = Places{};
    dump->media = media;
    dump->mono_open = false;
}

bool body_dump_at_line_start(const BodyDump* dump)
{
    return !dump->hold->open && !dump->padding && !dump->narrow && !dump->mono_open;
}

void sort_media(std::vector<MediaRef>* media)
{
    std::sort(media->begin(), media->end(), media_before);
    media->erase(std::unique(media->begin(), media->end(), same_media), media->end());
}

void body_dump_end(BodyDump* dump)
{
    if (dump->media != NULL)
        sort_media(dump->media);
    if (dump->hold == NULL)
        return;
    finish_hold(dump);
    free(dump->hold);
    dump->hold = NULL;
}

namespace {

// Takes the run of characters at bytes[done] into the text of the open
// line while it has room for them (and for a narrow stretch's closing
// tag); returns where the run stopped.
size_t take_characters(BodyHold* h, const unsigned char* bytes, size_t done, size_t length)
{
    size_t room = h->limit - (h->narrow ? ADDED_TAG_LENGTH : 0);
    if (h->limit < ADDED_TAG_LENGTH + 2)
        return done;
    size_t used = h->length;
    char* text = h->text;
    while (length - done >= 2 && used + 2 <= room && is_jis_pair(bytes[done], bytes[done + 1])) {
        jis_to_sjis(bytes[done], bytes[done + 1], text + used);
        used += 2;
        done += 2;
    }
    h->length = used;
    return done;
}

}  // namespace

size_t body_dump_feed(BodyDump* dump, const unsigned char* bytes, size_t length,
                      unsigned long long pos, bool final)
{
    BodyHold* h = dump->hold;
    size_t done = 0;
    while (done < length) {
        // Characters inside the text of an open line, the bulk of any
        // text, go straight into the held line.
        if (h->open && h->text_begun) {
            done = take_characters(h, bytes, done, length);
            if (done == length)
                break;
        }
        size_t avail = length - done;
        size_t unit = text_unit_length(bytes + done, avail);
        if (unit == 0) {
            if (!final)
                break;
            // A cut unit at the very end: its whole two-byte units as tags.
            for (size_t i = 0; i + 1 < avail; i += 2)
                body_unit(dump, bytes + done + i, 2, pos + done + i);
            done = length;
            break;
        }
        body_unit(dump, bytes + done, unit, pos + done);
        done += unit;
    }
    return done;
}

bool dump_heading(const unsigned char* bytes, size_t length, unsigned long long pos,
                  DumpOutput* out)
{
    char markup[HEADING_MARKUP_LIMIT + UNIT_MARKUP_MAX + 48];
    size_t used = format_position(pos, markup);
    size_t start = used;
    size_t done = 0;
    bool ended = false;  // by its line end, a marker or the end of the bytes
    while (!ended) {
        const unsigned char* p = bytes + done;
        size_t unit = done < length ? text_unit_length(p, length - done) : 0;
        if (unit == 0 || is_code(p, 0x02) || is_code(p, 0x03)) {
            ended = true;
            break;
        }
        if (used - start >= HEADING_MARKUP_LIMIT)
            break;
        used += write_unit_markup(p, unit, markup + used);
        done += unit;
        ended = is_code(p, 0x0A);
    }
    markup[used++] = '\n';
    dump_put(out, markup, used);
    return !ended;
}
