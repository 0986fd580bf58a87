// The text file of a subbook read at byte positions without the book
// library, so that threads can read it side by side, each with a reader
// of its own. The library opened the file and says how it is stored
// (book_text_file in book.h): plain, or compressed by ebzip.
//
// An ebzip file is a 22-byte header, an index of the byte offsets of the
// slices (index_width bytes each, big-endian, one more than there are
// slices, so that each slice ends where the next begins) and the slices:
// slice_size bytes of the text each (2048 << level), the last one padded,
// each deflated (zlib format) on its own, or stored as it is where it
// did not shrink.
//
// A reader reads the index entries and the compressed bytes of the slices
// that a read needs in one read each (up to a run of them), and inflates
// each slice in one call of zlib; where that finds anything amiss, in the
// library's own way, in pieces of 2048 bytes. It gives bytes only where
// the library gives the same ones: a read of the file that fails and a
// slice that does not inflate, the library's way, to its whole size make
// text_file_read fail, and the caller then reads through the library.
#ifndef DICTBAKE_TEXT_FILE_H
#define DICTBAKE_TEXT_FILE_H

#include <cstddef>

enum TextFileKind { TEXT_FILE_PLAIN, TEXT_FILE_EBZIP };

enum { EBZIP_HEADER_SIZE = 22, EBZIP_INPUT_PIECE = 2048 };

struct TextFile {
    int fd;  // the library's descriptor of the file, read at offsets
    TextFileKind kind;
    unsigned long long size;  // of the text (uncompressed)
    size_t slice_size;        // ebzip
    int index_width;          // ebzip: 2 to 5
};

struct TextFileReader;

// A reader of file, or NULL when memory is short.
TextFileReader* text_file_reader_open(const TextFile* file);
void text_file_reader_close(TextFileReader* reader);

// Reads up to length bytes at byte pos of the text into bytes: the count
// read (less only at the end of the text), or -1.
long text_file_read(TextFileReader* reader, unsigned long long pos, unsigned char* bytes,
                    size_t length);

#endif
