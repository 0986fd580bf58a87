// The record of what the dumps leave in the book (see left_in_book.h).
#include "dump/left_in_book.h"

#include <cstdarg>
#include <cstdio>

// Gathers what the dumps leave out and writes it as tab-separated lines below a title line. Items
// fill the array from the front, so they are written in the order of the note_left calls.
void note_left(LeftInBook* left, const char* name, long long count, const char* one,
               const char* more, const char* note, ...)
{
    if (count <= 0 || left->count == LEFT_ITEMS_MAX)
        return;
    LeftItem* item = &left->items[left->count++];
    snprintf(item->name, sizeof item->name, "%s", name);
    item->count = count;
    snprintf(item->unit, sizeof item->unit, "%s", count == 1 ? one : more);
    va_list args;
    va_start(args, note);
    vsnprintf(item->note, sizeof item->note, note, args);
    va_end(args);
}

void write_left_in_book(DumpOutput* out, const LeftInBook* left, int subbook)
{
    // Holds every field at its full size, with 64 bytes over for the count, tabs and line end, so
    // no item line is cut.
    char line[LEFT_NAME_SIZE + LEFT_UNIT_SIZE + LEFT_NOTE_SIZE + 64];
    snprintf(line, sizeof line, "# dictbake-dump: what the dumps of subbook %d leave in the book\n",
             subbook);
    dump_put_text(out, line);
    for (int i = 0; i < left->count; i++) {
        const LeftItem* item = &left->items[i];
        snprintf(line, sizeof line, "%s\t%lld\t%s\t%s\n", item->name, item->count, item->unit,
                 item->note);
        dump_put_text(out, line);
    }
}
