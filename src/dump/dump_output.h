// Buffered output of one dump file: pieces are gathered in a fixed buffer
// of DUMP_OUTPUT_SIZE bytes that goes to the file whenever it is full, so
// a pass over the book makes one write call per 256 KiB. A failed write
// is remembered and reported when the file is finished. An output may
// hand its full buffers to a sink in place of a file (the workers of a
// piece pass, see piece_pass.h).
//
// Positions are written as the dumps write them, "[%lx:%x]": the page
// number of the book's text file (from 1) and the byte offset in the
// page, both in lower-case hex.
#ifndef DICTBAKE_DUMP_OUTPUT_H
#define DICTBAKE_DUMP_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <cstring>

enum { DUMP_OUTPUT_SIZE = 1 << 18, BOOK_PAGE_SIZE = 2048 };

struct DumpOutput;

// Where the full buffers of an output go in place of a file: hand_on takes
// out->bytes (out->used bytes) and points out->bytes at the buffer to go
// on in, of DUMP_OUTPUT_SIZE bytes.
struct DumpSink {
    void (*hand_on)(void* arg, DumpOutput* out);
    void* arg;
};

struct DumpOutput {
    FILE* file;   // NULL and no sink: bytes are counted and dropped
    char* bytes;  // the buffer being filled: own, or one the sink gave
    size_t used;
    long long written;  // bytes handed on so far
    bool failed;        // a write to the file failed
    DumpSink sink;      // hand_on NULL: none
    char own[DUMP_OUTPUT_SIZE];
};

void dump_output_start(DumpOutput* out, FILE* file);

// Starts an output whose buffers go to sink, the first being bytes.
void dump_output_start_sink(DumpOutput* out, DumpSink sink, char* bytes);

// Writes length bytes to the file after those in the buffer, without
// copying them into it.
void dump_output_write_through(DumpOutput* out, const char* bytes, size_t length);

// Hands the buffer to the file.
void dump_output_flush(DumpOutput* out);

// Flushes and closes the file: 0, or -1 when any write or the close
// failed. The output holds no file afterwards.
int dump_output_finish(DumpOutput* out);

inline void dump_put(DumpOutput* out, const char* bytes, size_t length)
{
    while (length > 0) {
        if (out->used == DUMP_OUTPUT_SIZE)
            dump_output_flush(out);
        size_t room = DUMP_OUTPUT_SIZE - out->used;
        size_t piece = length < room ? length : room;
        memcpy(out->bytes + out->used, bytes, piece);
        out->used += piece;
        bytes += piece;
        length -= piece;
    }
}

// Room for length bytes (at most DUMP_OUTPUT_SIZE) at the end of the
// buffer: the caller writes there and adds what it wrote to used.
inline char* dump_room(DumpOutput* out, size_t length)
{
    if (DUMP_OUTPUT_SIZE - out->used < length)
        dump_output_flush(out);
    return out->bytes + out->used;
}

inline void dump_put_text(DumpOutput* out, const char* text)
{
    dump_put(out, text, strlen(text));
}

// Writes the lower-case hex digits of value (no leading zeros; "0" for
// 0) at out; returns how many were written (at most 16).
size_t format_hex(unsigned long long value, char* out);

// Writes "[page:offset]" for the linear byte position pos of the text
// file (page pos / 2048 + 1, offset pos % 2048) at out; returns the
// length (at most 40).
size_t format_position(unsigned long long pos, char* out);

// The same, from a page number and an offset.
size_t format_page_offset(unsigned long long page, unsigned long offset, char* out);

// Places in the book of something a summary counts: how many, and the
// linear positions of the first few.
enum { FIRST_PLACES = 5, PLACES_TEXT_SIZE = FIRST_PLACES * 41 + 8 };
struct Places {
    long long count;
    unsigned long long first[FIRST_PLACES];
};

inline void note_place(Places* places, unsigned long long pos)
{
    if (places->count < FIRST_PLACES)
        places->first[places->count] = pos;
    places->count++;
}

// Adds the places of a later part of the text to those before it.
inline void add_places(Places* places, const Places* later)
{
    for (long long i = 0; i < later->count && i < FIRST_PLACES; i++)
        note_place(places, later->first[i]);
    if (later->count > FIRST_PLACES)
        places->count += later->count - FIRST_PLACES;
}

// The first places as "[2:1a] [5:0]", with " ..." when there are more,
// into out (PLACES_TEXT_SIZE bytes, terminated).
void format_places(const Places* places, char* out);

#endif
