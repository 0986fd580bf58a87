// The record of what the dumps leave in the book, left-in-book.txt (its
// format in book/left_in_book.h), and the items of the summary's closing
// part, which says the same.
#ifndef DICTBAKE_LEFT_IN_BOOK_H
#define DICTBAKE_LEFT_IN_BOOK_H

#include "book/left_in_book.h"
#include "dump/dump_output.h"

struct LeftInBook {
    int count;
    LeftItem items[LEFT_ITEMS_MAX];
};

// Adds an item when count is above 0: one and more name what it counts
// for a count of 1 and for others; the note is a printf format. Items
// past LEFT_ITEMS_MAX are dropped.
__attribute__((format(printf, 6, 7))) void note_left(LeftInBook* left, const char* name,
                                                     long long count, const char* one,
                                                     const char* more, const char* note, ...);

// Writes the record of subbook into out.
void write_left_in_book(DumpOutput* out, const LeftInBook* left, int subbook);

#endif
