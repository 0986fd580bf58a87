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
// padding of the page and are not written.
//
// A narrow stretch (1F04 ... 1F05) that runs over the end of a line is
// closed before the line's 1F0A and opened again in the next line after
// its leading indent and heading tags, so that each line reads the same
// on its own; the tags added carry no book bytes:
//
//   [2:0]<1F04>ａｂ<1F05><1F0A>       book: 1F04 ａ ｂ 1F0A
//   [2:a]<1F09><0002><1F04>ｃ<1F05>   book: 1F09 0002 ｃ 1F05
//
// A line is split only where dictbake would not take it whole: when it
// would pass the 65,534 bytes dictbake reads as one line, or when its rest
// (after its indent and heading) would not convert into the 65,535 bytes
// of dictbake's line buffer, measured by dictbake's own conversion. The
// split goes between units outside every span that has to stay on one
// line (a link with its target, a sub- or superscript, emphasis, a
// no-break stretch, a heading, a figure, sound or other media reference
// up to its end tag), never right before a leading indent or heading
// tag, and as late as the line allows; the second part is a line of its
// own with its own position, and a narrow stretch open at the split is
// closed and opened again as at a line end. Only where no such point
// fits does the split fall at the last unit boundary that fits, inside a
// span; the dump counts both kinds.
//
// Everything here works on byte buffers the caller hands in and never
// reads past their end, whatever the bytes.
#ifndef DICTBAKE_TEXT_STREAM_H
#define DICTBAKE_TEXT_STREAM_H

#include <cstddef>
#include <vector>

#include "dump/dump_output.h"

enum {
    UNIT_MARKUP_MAX = 160,  // markup of one unit (1F39 takes 46 bytes: 138)
    LONGEST_UNIT = 46,
    // A body line dictbake reads whole: its position, text and line end.
    BODY_READ_LIMIT = 65534,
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

// A figure or sound that the text refers to, where its data lies
// (libeb reads it from there), noted as the text is dumped:
//
//   1F44 (12 bytes: height, width in BCD) ... 1F64 [page:offset]  mono figure
//   1F4D, 1F3C (20 bytes: kind, position in BCD at byte 14)       colour figure
//   1F4A (18 bytes: start and end positions in BCD at 6 and 12)   sound
//   1F39 (46 bytes)                                                movie
enum MediaKind { MEDIA_MONO, MEDIA_COLOR, MEDIA_SOUND, MEDIA_MOVIE };
struct MediaRef {
    MediaKind kind;
    unsigned long page, offset;          // of its data (a movie: none)
    unsigned long end_page, end_offset;  // a sound's end
    int width, height;                   // a mono figure's
    unsigned long long first_use;        // text position of its first reference
};

struct BodyHold;

struct BodyDump {
    DumpOutput* out;
    // dictbake's limits, set by body_dump_start: the bytes of a line it
    // reads whole (BODY_READ_LIMIT at most) and of its line buffer
    // (REST_HTML_SIZE at most). Smaller ones make short texts split.
    size_t read_limit;
    size_t html_size;
    BodyHold* hold;  // the open line, held until it ends
    bool padding;    // after 1F03 or before the first text
    bool narrow;     // inside a narrow stretch
    long long lines;
    Places splits;  // where a line was split (the start of its second part)
    Places forced;  // those of them that fell inside a span
    // The figures and sounds referred to, each data position once, when
    // set; a mono figure's size waits for its position.
    std::vector<MediaRef>* media;
    MediaRef mono;
    bool mono_open;
};

// Starts a body dump into out: 0, or -1 when memory for the held line is
// short. body_dump_end releases it.
int body_dump_start(BodyDump* dump, DumpOutput* out);

// Dumps the length bytes at bytes, which begin at byte pos of the text
// file. Takes whole units only and returns how many bytes it took: the
// caller hands the rest in again, with the bytes that follow it. With
// final (nothing follows) it takes everything; a cut unit at the end is
// written as far as it has whole two-byte units.
size_t body_dump_feed(BodyDump* dump, const unsigned char* bytes, size_t length,
                      unsigned long long pos, bool final);

// Ends the open line, if any: the next text starts a line of its own.
void body_dump_break(BodyDump* dump);

// Starts the dump over, into out, for a part of the text that begins at
// the start of the text (at_text_start: in its padding) or right after a
// line that body_dump_at_line_start found ended: no line open, no narrow
// stretch, no mono figure, the counts zero and the media noted in media.
// The limits and the held line's memory stay.
void body_dump_restart(BodyDump* dump, DumpOutput* out, bool at_text_start,
                       std::vector<MediaRef>* media);

// True when the dump is where body_dump_restart starts one after a line:
// no line open, not in the padding, no narrow stretch and no mono figure
// open. The bytes that follow then dump the same either way.
bool body_dump_at_line_start(const BodyDump* dump);

// Sorts media by kind and data position and keeps each position once,
// with its first reference.
void sort_media(std::vector<MediaRef>* media);

// Ends the open line and releases the held line; the media noted are
// then each data position once, by kind and position.
void body_dump_end(BodyDump* dump);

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
