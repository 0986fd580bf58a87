// Buffered dump output and the position form "[%lx:%x]" (see
// dump_output.h).
#include "dump/dump_output.h"

void dump_output_start(DumpOutput* out, FILE* file)
{
    out->file = file;
    out->used = 0;
    out->written = 0;
    out->failed = false;
}

void dump_output_flush(DumpOutput* out)
{
    if (out->used > 0 && out->file != NULL && !out->failed
        && fwrite(out->bytes, 1, out->used, out->file) != out->used)
        out->failed = true;
    out->written += (long long)out->used;
    out->used = 0;
}

int dump_output_finish(DumpOutput* out)
{
    dump_output_flush(out);
    int result = out->failed ? -1 : 0;
    if (out->file != NULL && fclose(out->file) != 0)
        result = -1;
    out->file = NULL;
    return result;
}

size_t format_hex(unsigned long long value, char* out)
{
    static const char DIGITS[] = "0123456789abcdef";
    char reversed[16];
    size_t count = 0;
    do {
        reversed[count++] = DIGITS[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (size_t i = 0; i < count; i++)
        out[i] = reversed[count - 1 - i];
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
    if (places->count > FIRST_PLACES) {
        memcpy(out + used, " ...", 4);
        used += 4;
    }
    out[used] = '\0';
}
