// Output files of the preview: UTF-8 bytes gathered in a buffer of their
// own and handed to the file in large writes, and the escapes of the two
// languages the pages are written in.
//
//   HTML text and attribute values:  & < > " '  ->  &amp; &lt; &gt; &quot; &#39;
//   JavaScript string literals:      " \ < > & and controls as \uXXXX,
//                                    U+2028 and U+2029 as \u2028 \u2029
//
// So a "</script>" in a key never ends a script element, and a line
// separator never ends a string.
#ifndef DICTBAKE_PREVIEW_OUT_FILE_H
#define DICTBAKE_PREVIEW_OUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

// The buffer of a file of its own, and those of a write-behind: a page
// usually goes to its worker in one piece, at its close.
enum { OUT_BUFFER_SIZE = 1 << 16, OUT_BEHIND_BUFFER_SIZE = 1 << 20, OUT_PATH_SIZE = 4096 };

// Workers of a write-behind. One worker creating and writing the pages
// took a third longer than the pass that makes them, which then waited
// for it.
enum { OUT_BEHIND_LANES = 3 };

// Takes the bytes of an output that goes elsewhere than to a file: 0, or
// -1 when they cannot be taken.
typedef int (*OutSink)(void* arg, const char* bytes, size_t length);

struct OutBehind;
struct BehindLane;

struct OutFile {
    FILE* file;
    OutBehind* behind;  // written behind by it, when set
    BehindLane* lane;   // the worker of behind that writes this file
    bool behind_created;
    OutSink sink;  // in place of file, when set
    void* sink_arg;
    int sink_status;
    char* buffer;
    size_t size;  // of buffer
    size_t used;
    long long written;  // bytes handed on so far, buffer included
    char path[OUT_PATH_SIZE];
    char temp[OUT_PATH_SIZE];  // the file being written, until out_close
};

// Creates path anew, written without text translation: the bytes go to
// a file of its own beside it that takes the name at out_close, so a
// file or a link that stood there is replaced, never written through.
// 0, or -1 when it cannot be created.
int out_open(OutFile* out, const char* path);

// The same, saying "cannot create" with the path when it cannot.
int out_create(OutFile* out, const char* path);

// Opens out to hand its bytes to sink, in large pieces, in place of a
// file; name is its path in messages. 0, or -1 when memory is short.
int out_open_sink(OutFile* out, const char* name, OutSink sink, void* arg);

// Write-behind for files written one after the other (the pages): the
// buffer of a file goes to a worker while the next one fills, and the
// worker also creates and closes the file, so that the pass making them
// never waits for the system. The files go to the workers in turn, each
// file whole to one of them, so a worker writes its bytes in order. A
// worker prints "cannot create" or "cannot write" with the path when a
// file fails; the failure shows when a file is next opened or closed
// through that worker, and at the finish.
struct BehindLane {
    PlatformWorker worker;
    char* spare;  // the buffer the worker writes, given back when it is done
    // The job: create path first (when create), write bytes, close (when
    // close).
    char path[OUT_PATH_SIZE];
    char temp[OUT_PATH_SIZE];  // where the file is written until its close
    bool create;
    FILE* file;
    const char* bytes;
    size_t length;
    bool close;
    int status;  // -1 once a file failed
};

struct OutBehind {
    BehindLane lanes[OUT_BEHIND_LANES];
    int next_lane;  // of the next file opened
    char* filling;  // the buffer of the file being made
};

// Makes the buffers and starts the worker. 0, or -1 when memory is short
// (nothing is left to finish then).
int out_behind_start(OutBehind* behind);

// Waits until everything is written and closed and frees the buffers:
// 0, or -1 when a file failed.
int out_behind_finish(OutBehind* behind);

// Opens out to write path through behind, which creates it with the first
// buffer handed over. 0, or -1 when a file of behind failed already.
int out_open_behind(OutFile* out, const char* path, OutBehind* behind);

// Writes what is buffered and closes the file: 0, or -1 when a write or
// the close failed (through a write-behind: when a file of it failed so
// far). Safe on a file that is not open.
int out_close(OutFile* out);

// Hands what is buffered on to the file, the write-behind or the sink.
void out_flush(OutFile* out);

// Bytes that do not fit the room left in the buffer.
void out_bytes_spill(OutFile* out, const char* bytes, size_t length);
void out_char_spill(OutFile* out, char c);

// The common case, bytes that fit the buffer, is copied in place: these
// stand in the header so that a literal's length is known where it is
// written and no call is made for it.
inline void out_bytes(OutFile* out, const char* bytes, size_t length)
{
    if (length > out->size - out->used) {
        out_bytes_spill(out, bytes, length);
        return;
    }
    memcpy(out->buffer + out->used, bytes, length);
    out->used += length;
    out->written += (long long)length;
}

inline void out_text(OutFile* out, const char* text)
{
    out_bytes(out, text, strlen(text));
}

inline void out_char(OutFile* out, char c)
{
    if (out->used == out->size) {
        out_char_spill(out, c);
        return;
    }
    out->buffer[out->used++] = c;
    out->written++;
}

void out_number(OutFile* out, long long number);

// UTF-8 text with the HTML escapes.
void out_html(OutFile* out, const char* text, size_t length);
void out_html_text(OutFile* out, const char* text);

// UTF-8 text as the inside of a JavaScript (and JSON) string literal.
void out_js(OutFile* out, const char* text, size_t length);
// The same, quoted.
void out_js_quoted(OutFile* out, const char* text, size_t length);
void out_js_string(OutFile* out, const char* text);

#endif
