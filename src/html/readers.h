// Readers of the HTML step: index entries with their titles, body lines,
// and where an entry lies against a line.
#ifndef DICTBAKE_READERS_H
#define DICTBAKE_READERS_H

#include <cstdint>
#include <cstdio>

#include "dictbake.h"
#include "platform/text_reader.h"

enum { ENTRY_TEXT_SIZE = 256, BODY_TEXT_SIZE = 65536 };

// Bytes of one index data line and of one body line that a single read
// takes (line end included): the size passed to text_reader_read_line
// is one more.
enum { INDEX_LINE_MAX = 1023, BODY_LINE_MAX = 65534 };

struct IndexEntry {
    TextPos body_pos;
    TextPos heading_pos;
    char key[ENTRY_TEXT_SIZE];    // at most 255 bytes, terminated
    char title[ENTRY_TEXT_SIZE];  // at most 255 bytes, terminated
};

struct BodyLine {
    TextPos pos;  // 0:0 when the line has no position
    char text[BODY_TEXT_SIZE];
    // The line ran past BODY_LINE_MAX bytes: text holds its first part,
    // cut at a character boundary, and the rest of the line was dropped.
    bool cut;
};

// Reads the next entry of one kind into entry and returns it, or NULL at
// the end of the index data file. A line that does not parse is passed
// over. The title comes from the slot of the heading position in
// title_file; it is empty when both positions are equal (title_file is
// then not touched) and when the slot lies before the start or at or
// beyond the end of the file. A key or title longer than 255 bytes is cut
// at a character boundary.
IndexEntry* read_index_entry(TextReader* index, FILE* title_file, uint32_t title_base,
                             IndexEntry* entry);

// Reads the next body line into line and returns it, or NULL at the end.
// A line without a leading "[block:offset]" comes back with pos 0:0 and
// text unchanged. An offset of 2048 becomes offset 0 of the next block.
BodyLine* read_body_line(TextReader* body, BodyLine* line);

// -1: the entry lies before the line; 0: at the line (its start or within
// its leading indent and heading tags); 1: after the line's start.
int compare_entry_position(const IndexEntry* entry, const BodyLine* line);

#endif
