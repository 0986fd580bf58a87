// Items of left-in-book.txt (see left_in_book.h).
#include "book/left_in_book.h"

#include <cstdlib>
#include <cstring>

// Copies the field at *p up to a tab or the line end into out (size
// bytes, terminated, cut when longer) and moves *p past its tab; false
// when no tab ends it and more fields are wanted.
static bool take_field(const char** p, char* out, size_t size, bool last)
{
    size_t length = strcspn(*p, last ? "\r\n" : "\t\r\n");
    size_t kept = length < size - 1 ? length : size - 1;
    memcpy(out, *p, kept);
    out[kept] = '\0';
    *p += length;
    if (last)
        return true;
    if (**p != '\t')
        return false;
    (*p)++;
    return true;
}

int read_left_item(const char* line, LeftItem* item)
{
    if (line[0] == '#' || line[0] == '\0' || line[0] == '\n')
        return -1;
    const char* p = line;
    char count[24];
    if (!take_field(&p, item->name, sizeof item->name, false)
        || !take_field(&p, count, sizeof count, false)
        || !take_field(&p, item->unit, sizeof item->unit, false)
        || !take_field(&p, item->note, sizeof item->note, true))
        return -1;
    char* end = NULL;
    item->count = strtoll(count, &end, 10);
    return end != count && *end == '\0' ? 0 : -1;
}
