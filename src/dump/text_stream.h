// The book's text stream and its dump markup.
//
// Text is a stream of two-byte units. Both bytes 0x21..0x7E: a JIS X 0208
// character, written as Shift_JIS. First byte 0x1F: a control sequence of
// the code and its arguments (text_unit_length gives its length); it is
// written as its code tag and one tag per further two-byte unit, except
// that the six bytes after 1F62, 1F63 and 1F64 are a position in BCD
// (four bytes of page, two of offset), written "[page:offset]" in hex.
// Any other unit (gaiji such as A121, stray codes) is a tag of its own.
//
//   30 21                 -> 亜
//   1F 09 00 02           -> <1F09><0002>
//   1F 62 00 00 01 23 00 45 -> <1F62>[7b:2d]
//   A1 21                 -> <A121>
//
// The body dump (honmon.txt) has one line per piece of text, each led by
// the position of its first unit:
//
//   [2:0]<1F02>
//   [2:2]<1F09><0001><1F41><0100>あめ<1F61><1F0A>
//   [2:16]<1F09><0002>空から落ちる水。<1F42>→くも<1F62>[2:2]<1F0A>
//
// 1F0A ends a line (its tag stays on it); 1F02 and 1F03 stand on lines of
// their own. After 1F03 (and before the first text) zero units are the
// padding of the page and are not written. A line that grows past
// BODY_LINE_LIMIT bytes of markup goes on in a new line with its own
// position, so every line fits the reader's line buffer.
//
// Everything here works on byte buffers the caller hands in and never
// reads past their end, whatever the bytes.
#ifndef DICTBAKE_TEXT_STREAM_H
#define DICTBAKE_TEXT_STREAM_H

#include <cstddef>

#include "dump/dump_output.h"

enum {
    UNIT_MARKUP_MAX = 160,  // markup of one unit (1F39 takes 46 bytes: 138)
    BODY_LINE_LIMIT = 60000,
    LONGEST_UNIT = 46,
};

// Length in bytes of the unit at p, of which avail bytes are at hand: 2
// for a character or any other code, the control sequence's length for
// 0x1F. 0 when avail bytes are too few to hold the unit or to tell its
// length; then more bytes are needed (or, at the end of the text, the
// unit is cut).
size_t text_unit_length(const unsigned char* p, size_t avail);

// Writes the markup of the unit of length bytes at p (length even, 2 or
// more, as text_unit_length gave it) at out, which holds UNIT_MARKUP_MAX
// bytes; returns how many bytes were written. No terminator.
size_t write_unit_markup(const unsigned char* p, size_t length, char* out);

// The markup of the length bytes at p taken as plain two-byte units, each
// a character or a tag (keys of the word indexes); a last odd byte is
// left out. out holds length * 3 bytes. Returns the bytes written.
size_t write_plain_markup(const unsigned char* p, size_t length, char* out);

struct BodyDump {
    DumpOutput* out;
    unsigned long long line_start;  // position of the open line
    size_t line_length;             // markup bytes on it
    bool line_open;
    bool padding;  // after 1F03 or before the first text
    long long lines;
};

void body_dump_start(BodyDump* dump, DumpOutput* out);

// Dumps the length bytes at bytes, which begin at byte pos of the text
// file. Takes whole units only and returns how many bytes it took: the
// caller hands the rest in again, with the bytes that follow it. With
// final (nothing follows) it takes everything; a cut unit at the end is
// written as far as it has whole two-byte units.
size_t body_dump_feed(BodyDump* dump, const unsigned char* bytes, size_t length,
                      unsigned long long pos, bool final);

// Ends the open line, if any: the next text starts a line of its own.
void body_dump_break(BodyDump* dump);

// Writes one heading line of a heading dump, "[page:offset]text\n": the
// units from bytes (which begin at byte pos of the text file) up to and
// with the first 1F0A, or up to 1F02, 1F03 or the end of the bytes,
// whichever comes first. At most HEADING_MARKUP_LIMIT bytes of markup and
// one more unit, so the line fits the reader's 1023 bytes. Returns true
// when the heading was capped there: more of it followed.
enum { HEADING_MARKUP_LIMIT = 800 };
bool dump_heading(const unsigned char* bytes, size_t length, unsigned long long pos,
                  DumpOutput* out);

#endif
