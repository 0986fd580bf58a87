// The text stream parser and the body and heading dumps (see
// text_stream.h for the unit forms and the line rules).
#include "dump/text_stream.h"

#include "sjis/jis.h"

namespace {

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
    size_t length = 2;
    if (p[0] == 0x1F) {
        switch (p[1]) {
        case 0x09: case 0x14: case 0x41: case 0x4C:
        case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
        case 0xE0:
            length = 4;
            break;
        case 0x42:  // its argument only when a zero byte follows
            if (avail < 3)
                return 0;
            length = p[2] == 0x00 ? 4 : 2;
            break;
        case 0x45:
            if (avail < 3)
                return 0;
            length = p[2] == 0x1F ? 2 : 4;
            break;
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
    if (length == 8 && (p[1] == 0x62 || p[1] == 0x63 || p[1] == 0x64))
        return used + format_page_offset(bcd_value(p + 2, 4), (unsigned long)bcd_value(p + 6, 2),
                                         out + used);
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

void body_dump_start(BodyDump* dump, DumpOutput* out)
{
    dump->out = out;
    dump->line_start = 0;
    dump->line_length = 0;
    dump->line_open = false;
    dump->padding = true;
    dump->lines = 0;
}

void body_dump_break(BodyDump* dump)
{
    if (!dump->line_open)
        return;
    dump_put(dump->out, "\n", 1);
    dump->line_open = false;
    dump->lines++;
}

// Opens a line at pos.
static void open_line(BodyDump* dump, unsigned long long pos)
{
    char position[40];
    dump_put(dump->out, position, format_position(pos, position));
    dump->line_start = pos;
    dump->line_length = 0;
    dump->line_open = true;
}

// One unit of length bytes at p, at byte pos.
static void body_unit(BodyDump* dump, const unsigned char* p, size_t length, unsigned long long pos)
{
    bool marker = is_code(p, 0x02) || is_code(p, 0x03);
    if (marker) {
        body_dump_break(dump);
        dump->padding = p[1] == 0x03;
    } else if (dump->padding && p[0] == 0x00 && p[1] == 0x00) {
        return;
    } else {
        dump->padding = false;
        if (dump->line_open && dump->line_length > BODY_LINE_LIMIT)
            body_dump_break(dump);
    }
    if (!dump->line_open)
        open_line(dump, pos);
    char markup[UNIT_MARKUP_MAX];
    size_t used = write_unit_markup(p, length, markup);
    dump_put(dump->out, markup, used);
    dump->line_length += used;
    if (marker || is_code(p, 0x0A))
        body_dump_break(dump);
}

size_t body_dump_feed(BodyDump* dump, const unsigned char* bytes, size_t length,
                      unsigned long long pos, bool final)
{
    size_t done = 0;
    while (done < length) {
        // Characters inside an open line, the bulk of any text, go
        // straight into the output.
        const unsigned char* p = bytes + done;
        if (dump->line_open && length - done >= 2 && is_jis_pair(p[0], p[1])
            && dump->line_length <= BODY_LINE_LIMIT) {
            char* o = dump_room(dump->out, 2);
            jis_to_sjis(p[0], p[1], o);
            dump->out->used += 2;
            dump->line_length += 2;
            done += 2;
            continue;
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
