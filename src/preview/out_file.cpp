// Buffered UTF-8 output and its escapes; see out_file.h.
#include "preview/out_file.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

int out_open(OutFile* out, const char* path)
{
    // Zeroing leaves sink NULL, and that is what makes write_through and out_close take the file
    // branch.
    memset(out, 0, sizeof *out);
    snprintf(out->path, sizeof out->path, "%s", path);
    out->buffer = (char*)malloc(OUT_BUFFER_SIZE);
    out->size = OUT_BUFFER_SIZE;
    if (out->buffer == NULL)
        return -1;
    out->file = platform_create_replacement(path, false, out->temp, sizeof out->temp);
    if (out->file == NULL) {
        // With buffer back to NULL, an out_close after a failed open finds nothing to do.
        free(out->buffer);
        out->buffer = NULL;
        return -1;
    }
    return 0;
}

int out_create(OutFile* out, const char* path)
{
    if (out_open(out, path) == 0)
        return 0;
    fprintf(stderr, "dictbake-preview: cannot create %s\n", path);
    return -1;
}

// The sink must not be NULL: file stays NULL here, and write_through and out_close tell the two
// kinds of output apart by sink alone.
int out_open_sink(OutFile* out, const char* name, OutSink sink, void* arg)
{
    memset(out, 0, sizeof *out);
    snprintf(out->path, sizeof out->path, "%s", name);
    out->buffer = (char*)malloc(OUT_BUFFER_SIZE);
    out->size = OUT_BUFFER_SIZE;
    out->sink = sink;
    out->sink_arg = arg;
    return out->buffer != NULL ? 0 : -1;
}

// Once a sink has returned nonzero it is not called again: later bytes are dropped and its status
// is kept for out_close to return.
static void write_through(OutFile* out, const char* bytes, size_t length)
{
    if (out->sink == NULL)
        fwrite(bytes, 1, length, out->file);
    else if (out->sink_status == 0)
        out->sink_status = out->sink(out->sink_arg, bytes, length);
}

// --- the buffer ---------------------------------------------------------------

static void flush_buffer(OutFile* out)
{
    if (out->used > 0)
        write_through(out, out->buffer, out->used);
    out->used = 0;
}

void out_flush(OutFile* out)
{
    flush_buffer(out);
}

int out_close(OutFile* out)
{
    // A NULL buffer marks an output that is not open, so a second close does nothing.
    if (out->buffer == NULL)
        return 0;
    flush_buffer(out);
    // Read after the flush, since handing on the last bytes may be what makes the sink fail.
    int status = out->sink_status;
    if (out->sink == NULL) {
        bool written = platform_close_checked(out->file) == 0;
        status = platform_put_replacement(out->temp, out->path, written);
    }
    free(out->buffer);
    out->file = NULL;
    out->buffer = NULL;
    return status;
}

// The count goes up here because out_bytes returns without counting when it spills. Flushing first
// keeps the bytes in order; a piece as large as the whole buffer then goes straight through, and a
// smaller one starts the emptied buffer.
void out_bytes_spill(OutFile* out, const char* bytes, size_t length)
{
    out->written += (long long)length;
    flush_buffer(out);
    if (length >= out->size) {
        write_through(out, bytes, length);
        return;
    }
    memcpy(out->buffer + out->used, bytes, length);
    out->used += length;
}

void out_char_spill(OutFile* out, char c)
{
    flush_buffer(out);
    out->buffer[out->used++] = c;
    out->written++;
}

void out_number(OutFile* out, long long number)
{
    char digits[24];
    char* p = digits + sizeof digits;
    // Negating as unsigned keeps the lowest long long, which has no positive counterpart, from
    // overflowing.
    unsigned long long value = number < 0 ? 0ULL - (unsigned long long)number : (unsigned long long)number;
    // Digits are filled in from the end backwards, and the body runs at least once so that 0 gives
    // "0". The longest result, 19 digits and a sign, fits the 24 bytes.
    do {
        *--p = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (number < 0)
        *--p = '-';
    out_bytes(out, p, (size_t)(digits + sizeof digits - p));
}

// The HTML escape of a byte, or NULL when it stands for itself.
static const char* html_escape(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return NULL;
    }
}

// Runs of plain bytes are copied whole between escapes. For "a<b" the loop writes "a" and "&lt;"
// at i = 1 and sets plain to 2; the call after it writes "b". Going byte by byte is sound in
// UTF-8, whose multibyte characters hold no ASCII bytes.
void out_html(OutFile* out, const char* text, size_t length)
{
    size_t plain = 0;  // start of the run not yet written
    for (size_t i = 0; i < length; i++) {
        const char* escape = html_escape(text[i]);
        if (escape == NULL)
            continue;
        out_bytes(out, text + plain, i - plain);
        out_text(out, escape);
        plain = i + 1;
    }
    out_bytes(out, text + plain, length - plain);
}

void out_html_text(OutFile* out, const char* text)
{
    out_html(out, text, strlen(text));
}

// Bytes of a UTF-8 line or paragraph separator at p (E2 80 A8 / A9), or 0.
static size_t separator_at(const char* p, size_t left)
{
    // The length is tested first, so a text cut off after E2 is not read past its end.
    if (left >= 3 && (unsigned char)p[0] == 0xE2 && (unsigned char)p[1] == 0x80 &&
        ((unsigned char)p[2] == 0xA8 || (unsigned char)p[2] == 0xA9))
        return 3;
    return 0;
}

// The bytes a script string cannot hold as they are: controls, the quote,
// the backslash, "<", ">", "&", DEL, and 0xE2, which may begin a line or
// paragraph separator.
struct JsSpecialTable {
    bool special[256];
    constexpr JsSpecialTable() : special()
    {
        for (int c = 0; c < 256; c++)
            special[c] = c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' ||
                         c == 0x7F || c == 0xE2;
    }
};
static constexpr JsSpecialTable JS_SPECIAL;

void out_js(OutFile* out, const char* text, size_t length)
{
    size_t plain = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        if (!JS_SPECIAL.special[c])
            continue;
        size_t separator = separator_at(text + i, length - i);
        // Another character that begins with E2 stays in the plain run.
        if (c == 0xE2 && separator == 0)
            continue;
        out_bytes(out, text + plain, i - plain);
        char code[8];
        // The third byte picks the separator: A8 gives 2028, A9 gives 2029.
        unsigned value = separator > 0 ? 0x2028u + ((unsigned char)text[i + 2] - 0xA8u) : c;
        snprintf(code, sizeof code, "\\u%04x", value);
        out_bytes(out, code, 6);
        // Skips the separator's two further bytes; the loop's own step passes the first.
        i += separator > 0 ? separator - 1 : 0;
        plain = i + 1;
    }
    out_bytes(out, text + plain, length - plain);
}

void out_js_quoted(OutFile* out, const char* text, size_t length)
{
    out_char(out, '"');
    out_js(out, text, length);
    out_char(out, '"');
}

void out_js_string(OutFile* out, const char* text)
{
    out_js_quoted(out, text, strlen(text));
}
