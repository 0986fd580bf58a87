// The record that dictbake-dump leaves beside the dumps of a subbook,
// left-in-book.txt: what the dumps cannot carry and so leave in the book.
// dictbake does not read it; dictbake-preview shows it in its report. A
// comment line, then one line an item: its name, its count, what it
// counts and a note, separated by tabs, ASCII:
//
//   # dictbake-dump: what the dumps of subbook 1 leave in the book
//   menu	1	text	kept as menu.txt
//   figures	3	figures	kept in media/, a file each
//   end-word, kana	7340	records	a search without a dump format
//   other subbooks	1	subbook	dictbake-dump -s N, or --all
//
// An item the subbook does not have is not listed; a file with no item
// means that nothing was left.
#ifndef DICTBAKE_BOOK_LEFT_IN_BOOK_H
#define DICTBAKE_BOOK_LEFT_IN_BOOK_H

#define LEFT_IN_BOOK_FILE "left-in-book.txt"

enum { LEFT_ITEMS_MAX = 16, LEFT_NAME_SIZE = 48, LEFT_UNIT_SIZE = 24, LEFT_NOTE_SIZE = 64 };

struct LeftItem {
    char name[LEFT_NAME_SIZE];
    long long count;
    char unit[LEFT_UNIT_SIZE];  // what it counts, for the count
    char note[LEFT_NOTE_SIZE];
};

// Reads an item from a line of the record (its line end, if any, is not
// part of any field; a field longer than its room is cut). 0, or -1 for
// a comment or a line that is no item.
int read_left_item(const char* line, LeftItem* item);

#endif
