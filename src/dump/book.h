// A book read through libeb: the only room of the dumper that knows the
// library. A book is a directory with a CATALOGS (EPWING) or CATALOG (EB)
// file; it holds subbooks, numbered here from 1 as the user counts them.
// The subbook's text file is read at byte positions, (page - 1) * 2048 +
// offset, through the library, so compressed books read like plain ones.
//
// Every call that can fail writes the library's message into message
// (MESSAGE_SIZE bytes) and returns -1.
#ifndef DICTBAKE_BOOK_H
#define DICTBAKE_BOOK_H

#include <cstddef>

enum { MESSAGE_SIZE = 256, TITLE_SIZE = 256, DIRECTORY_SIZE = 64 };

// The three word indexes, in the order of the dumps.
enum WordIndex { WORD_KANA, WORD_ASIS, WORD_ALPHABET, WORD_INDEX_COUNT };

struct PageRange {
    unsigned long long first;  // 0: the subbook has no such part
    unsigned long long last;
};

struct Book;

// Starts the book library, once before the first book_open. 0, or -1 and
// message.
int book_library_start(char* message);

// Opens the book at path; NULL (and message) when it is no book.
Book* book_open(const char* path, char* message);
void book_close(Book* book);

int book_subbook_count(Book* book);

// Title (EUC-JP) and directory name of subbook number (from 1).
int book_subbook_names(Book* book, int number, char* title, char* directory, char* message);

// Makes subbook number current; the calls below work on it.
int book_select_subbook(Book* book, int number, char* message);

// 0 when the book's text is JIS X 0208, the code the dumps are made from.
int book_check_character_code(Book* book, char* message);

PageRange book_text_pages(Book* book);
PageRange book_index_pages(Book* book, WordIndex index);

// Reads up to length bytes at byte pos of the text file into bytes;
// returns the count read (less at the end of the file), or -1.
long book_read(Book* book, unsigned long long pos, unsigned char* bytes, size_t length,
               char* message);

// How the subbook's text file is stored, for reading it at positions on
// other threads (text_file.h): 0 with file, when it is a local plain or
// ebzip file; -1 when only the library reads it (other compressions, a
// book on a server). The descriptor stays the library's: it is valid
// until another subbook is selected or the book is closed, and may be
// read while the library is not called.
struct TextFile;
int book_text_file(Book* book, TextFile* file);

// Parts of the subbook the dumps have no format for, by their pages.
enum BookPart {
    PART_MENU,
    PART_COPYRIGHT,
    PART_ENDWORD_KANA,  // backward (end-word) searches
    PART_ENDWORD_ASIS,
    PART_ENDWORD_ALPHABET,
    PART_KEYWORD,
    PART_CROSS,
    BOOK_PART_COUNT
};
PageRange book_part_pages(Book* book, BookPart part);

// The multi searches: how many, how many entries (fields) each has, and
// the index pages of each entry.
int book_multi_count(Book* book);
int book_multi_entries(Book* book, int multi);
PageRange book_multi_entry_pages(Book* book, int multi, int entry);

// The heights of the fonts other than 16 dots (24, 30, 48) that the
// subbook has, into heights (room for 3); returns how many.
int book_other_font_heights(Book* book, int* heights);

// The data of a figure or sound (see MediaRef in text_stream.h): starts
// reading it, 0 or -1; then each book_read_media gives the next bytes
// into bytes (at most length), 0 at its end, or -1.
struct MediaRef;
int book_start_media(Book* book, const MediaRef* media, char* message);
long book_read_media(Book* book, unsigned char* bytes, size_t length, char* message);

// The 16-dot font of one width (wide: 16x16, else narrow: 8x16). Returns
// 0 with its first and last code, or -1 when the subbook has no such font.
int book_font_codes(Book* book, bool wide, int* first, int* last);

// The bitmap of code (height rows of (width + 7) / 8 bytes) into bitmap,
// which holds 32 bytes.
int book_font_bitmap(Book* book, bool wide, int code, unsigned char* bitmap, char* message);

// The code after code in the font; -1 when code is its last.
int book_next_font_code(Book* book, bool wide, int code, int* next);

#endif
