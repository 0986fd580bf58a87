// Line reading in text mode, the same on every platform.
//
// A CR LF pair is read as one LF before anything else sees the bytes; a
// lone CR stays. Like fgets, one read stores at most size - 1 bytes (the
// count is taken after that translation), ends after an LF or at the end
// of the file, and terminates the text. Bytes are otherwise passed on
// unchanged, NUL bytes included (the returned length tells them).
//
// A read that fails (an I/O error, or a seek that fails) is not the end of
// the file: the reader stops there as at the end and sets its failed flag,
// which the caller tests when the lines run out.
#ifndef DICTBAKE_TEXT_READER_H
#define DICTBAKE_TEXT_READER_H

#include <cstddef>
#include <cstdio>

#include "platform/platform.h"

// The file is read in blocks into two buffers that take turns: while the
// lines of one are read, a thread of its own reads the next block into
// the other.
enum { TEXT_READER_BLOCK_SIZE = 1 << 16 };
struct TextReader {
    const char* path;  // as opened: the caller keeps it while the reader is open
    FILE* file;
    unsigned char* buffer;  // the block being read
    unsigned char* ahead;   // the next block, being read ahead
    PlatformWorker read_ahead;
    size_t ahead_length;    // bytes in ahead once the read-ahead is done
    bool ahead_failed;      // the read-ahead failed
    bool worker_started;    // the read-ahead worker runs (from the first block on)
    bool ahead_started;     // a read into ahead was asked for
    bool on_demand;         // no read ahead: each block read when needed
    size_t start;           // next unread byte
    size_t end;             // end of the bytes read so far
    bool at_end;            // the file has no more bytes, or a read failed
    // A read of the file failed: the lines stopped before its end. Code
    // that reads the rest of the file through a pass of its own (see
    // chunked_pass.h) sets it too when that pass failed, so that the
    // opener of the reader tests one flag.
    bool failed;
    long long buffer_at;    // file offset of buffer[0]
    long long size;         // size of the file when opened, -1 if unknown
};

// Opens path for reading. 0, or -1 when it cannot be opened. path must
// stay valid while the reader is open.
int text_reader_open(TextReader* reader, const char* path);

// Reads the next line into out (size bytes, size >= 2). Returns the number
// of bytes stored, or -1 at the end of the file or after a read error
// (failed is then set).
int text_reader_read_line(TextReader* reader, char* out, int size);

// Bytes of the file consumed so far (before CR LF translation).
long long text_reader_position(const TextReader* reader);

// Goes on reading at byte offset of the file, as if the bytes before it
// had been consumed. A reader that was moved reads each block when it is
// needed, without a read ahead. 0, or -1 when the file cannot be moved
// (the reader is then at the end, and failed).
int text_reader_seek(TextReader* reader, long long offset);

void text_reader_close(TextReader* reader);

#endif
