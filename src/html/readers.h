// Readers of the HTML step: index entries with their titles, body lines,
// and where an entry lies against a line.
#ifndef DICTBAKE_READERS_H
#define DICTBAKE_READERS_H

#include <cstdint>
#include <cstdio>

#include "dictbake.h"
#include "platform/text_reader.h"

enum { ENTRY_TEXT_SIZE = 256, BODY_TEXT_SIZE = 65536 };

struct IndexEntry {
    TextPos body_pos;
    TextPos heading_pos;
    char key[ENTRY_TEXT_SIZE];
    char title[ENTRY_TEXT_SIZE];
};

struct BodyLine {
    TextPos pos;  // 0:0 when the line has no position
    char text[BODY_TEXT_SIZE];
};

// Reads the next entry of one kind into entry and returns it, or NULL at
// the end of the index data file. A line that does not parse is passed
// over; a title that cannot be read is empty.
IndexEntry* read_index_entry(TextReader* index, FILE* title_file, uint32_t title_base,
                             IndexEntry* entry);

// Reads the next body line into line and returns it, or NULL at the end.
BodyLine* read_body_line(TextReader* body, BodyLine* line);

// -1: the entry lies before the line; 0: at the line (its start or within
// its leading indent and heading tags); 1: after the line's start.
int compare_entry_position(const IndexEntry* entry, const BodyLine* line);

#endif
