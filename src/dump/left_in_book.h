// What a subbook holds that the dumps cannot carry: the closing part of
// the dumper's summary and its record in OUTDIR, left-in-book.txt, which
// dictbake does not read and dictbake-preview shows in its report. One
// line an item: its name, its count, what it counts and a note, separated
// by tabs, ASCII:
//
//   # dictbake-dump: what the dumps of subbook 1 leave in the book
//   menu	1	text	kept as menu.txt
//   figures	3	figures	kept in media/, a file each
//   end-word, kana	7340	records
//   other subbooks	1	subbook	dictbake-dump -s N, or --all
//
// An item the subbook does not have is not listed; a file with no item
// means nothing was left.
#ifndef DICTBAKE_LEFT_IN_BOOK_H
#define DICTBAKE_LEFT_IN_BOOK_H

#include "dump/dump_output.h"

#define LEFT_IN_BOOK_FILE "left-in-book.txt"

enum { LEFT_ITEMS_MAX = 16, LEFT_NOTE_SIZE = 64 };

struct LeftItem {
    const char* name;  // a literal
    long long count;
    const char* unit;  // what it counts, for the count (a literal)
    char note[LEFT_NOTE_SIZE];
};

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
