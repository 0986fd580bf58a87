// Word index pages and the index dumps (fkindex.txt, fhindex.txt,
// faindex.txt).
//
// An index is a tree of 2048-byte pages. Byte 0 of a page is its id: 0x80
// marks the leaf layer, 0x40 the first and 0x20 the last page of its
// layer, 0x10 a leaf page of grouped entries. Byte 1 is the key length
// when every key of the page has that fixed length (NUL-padded), 0 when
// each key carries its own length. Bytes 2-3 (big-endian) count the
// entries, which start at byte 4.
//
//   upper entry:   key, 4-byte page number of the page below
//   leaf entry:    [length byte] key, text position, heading position
//   grouped leaf:  group byte 0x00 (single) or 0xC0 (member), length
//                  byte, key, text position, heading position;
//                  group byte 0x80 (a group's head), length byte, two
//                  more bytes, key, no positions
//
// A position is six bytes, a 4-byte page and a 2-byte offset, big-endian.
// Every page is dumped as its "block#" and "ID=" lines; a leaf page adds a
// line per entry, the key as text markup, its length in bytes, a tab and
// the two positions; a grouped page leads each line with its group byte:
//
//   block#11
//   ID=60
//   block#12
//   ID=C0
//   かな０００１[12]	[2:2][e:2]
//   block#30
//   ID=D0
//   80:あい[4]
//   C0:あい[4]	[2:4a][e:20]
#ifndef DICTBAKE_INDEX_PAGES_H
#define DICTBAKE_INDEX_PAGES_H

#include <cstddef>
#include <vector>

#include "dump/dump_output.h"

enum { INDEX_LEAF = 0x80, INDEX_GROUPED = 0x10, INDEX_FAULT_SIZE = 128 };

struct IndexPageResult {
    long long records;          // leaf entries with positions written
    char fault[INDEX_FAULT_SIZE];  // what is wrong with a damaged page
};

// Dumps one index page: page is its number, bytes its 2048 bytes; first
// and last bound the index, so an upper entry that points outside them
// is a fault. The heading position of every record is added to headings
// (linear byte positions of the text file). Returns 0, or -1 for a
// damaged page: the entries before the fault are written and result
// says what the fault is.
int dump_index_page(const unsigned char* bytes, unsigned long long page,
                    unsigned long long first, unsigned long long last, DumpOutput* out,
                    std::vector<unsigned long long>* headings, IndexPageResult* result);

#endif
