// Buffered dump output and the position form "[%lx:%x]" (see
// dump_output.h).
#include "dump/dump_output.h"

// Gathers dump bytes in a buffer, passes them to a file or sink, and formats positions as text. A
// start function must come first; flushing empties the buffer, and finishing flushes and closes
// the file.
void dump_output_start(DumpOutput* out, FILE* file)
{
    out->file = file;
    out->bytes = out->own;
    out->used = 0;
    out->written = 0;
    out->failed = false;
    out->sink.hand_on = NULL;
    out->sink.arg = NULL;
}

void dump_output_start_sink(DumpOutput* out, DumpSink sink, char* bytes)
{
    // Must come first, since it clears the sink and points bytes at own.
    dump_output_start(out, NULL);
    out->sink = sink;
    out->bytes = bytes;
}

// The bytes to the file, unless a write failed before.
static void write_bytes(DumpOutput* out, const char* bytes, size_t length)
{
    if (length > 0 && out->file != NULL && !out->failed
        && fwrite(bytes, 1, length, out->file) != length)
        out->failed = true;
    // Counts the bytes even when they were dropped or the write failed.
    out->written += (long long)length;
}

void dump_output_flush(DumpOutput* out)
{
    if (out->sink.hand_on != NULL) {
        // Counted before hand_on, which replaces out->bytes; used is cleared only afterwards
        // because the sink reads it.
        out->written += (long long)out->used;
        out->sink.hand_on(out->sink.arg, out);
    } else {
        write_bytes(out, out->bytes, out->used);
    }
    out->used = 0;
}

void dump_output_write_through(DumpOutput* out, const char* bytes, size_t length)
{
    dump_output_flush(out);
    write_bytes(out, bytes, length);
}

int dump_output_finish(DumpOutput* out)
{
    dump_output_flush(out);
    int result = out->failed ? -1 : 0;
    // The file is closed even after a failed write, and a failing close is an error too.
    if (out->file != NULL && fclose(out->file) != 0)
        result = -1;
    out->file = NULL;
    return result;
}

size_t format_hex(unsigned long long value, char* out)
{
    static const char DIGITS[] = "0123456789abcdef";
    size_t count = 1;
    // One digit is counted up front, so 0 gives "0"; 0x1a3 adds two more for 3.
    for (unsigned long long rest = value >> 4; rest != 0; rest >>= 4)
        count++;
    for (size_t i = count; i-- > 0; value >>= 4)
        out[i] = DIGITS[value & 0xF];
    return count;
}

size_t format_page_offset(unsigned long long page, unsigned long offset, char* out)
{
    size_t length = 0;
    out[length++] = '[';
    length += format_hex(page, out + length);
    out[length++] = ':';
    length += format_hex(offset, out + length);
    out[length++] = ']';
    return length;
}

size_t format_position(unsigned long long pos, char* out)
{
    // Position 2074 is page 2, offset 26, written "[2:1a]".
    return format_page_offset(pos / BOOK_PAGE_SIZE + 1, (unsigned long)(pos % BOOK_PAGE_SIZE), out);
}

void format_places(const Places* places, char* out)
{
    size_t used = 0;
    for (long long i = 0; i < places->count && i < FIRST_PLACES; i++) {
        if (i > 0)
            out[used++] = ' ';
        used += format_position(places->first[i], out + used);
    }
    // count is the full total, while first holds at most FIRST_PLACES positions.
    if (places->count > FIRST_PLACES) {
        memcpy(out + used, " ...", 4);
        used += 4;
    }
    out[used] = '\0';
}
