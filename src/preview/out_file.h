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

// The buffer of a file.
enum { OUT_BUFFER_SIZE = 1 << 16, OUT_PATH_SIZE = 4096 };

// Takes the bytes of an output that goes elsewhere than to a file: 0, or
// -1 when they cannot be taken.
typedef int (*OutSink)(void* arg, const char* bytes, size_t length);

struct OutFile {
    FILE* file;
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

// Writes what is buffered and closes the file: 0, or -1 when a write or
// the close failed. Safe on a file that is not open.
int out_close(OutFile* out);

// Hands what is buffered on to the file or the sink.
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
