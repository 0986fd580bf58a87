// Readers of the dumps and of the index and title data files, for the HTML
// step and the preview: index entries with their titles, body lines, and
// where an entry lies against a line.
#ifndef DICTBAKE_BOOK_READERS_H
#define DICTBAKE_BOOK_READERS_H

#include <cstdint>
#include <cstdio>

#include "dictbake.h"
#include "io/text_reader.h"

enum { ENTRY_TEXT_SIZE = 256 };

// Bytes of one index data line and of one body line that a single read
// takes (line end included): the size passed to text_reader_read_line
// is one more.
enum { INDEX_LINE_MAX = 1023, BODY_LINE_MAX = 65534 };

struct IndexEntry {
    TextPos body_pos;
    TextPos heading_pos;
    char key[ENTRY_TEXT_SIZE];    // at most 255 bytes, terminated
    char title[ENTRY_TEXT_SIZE];  // at most 255 bytes, terminated
    size_t key_length;            // strlen(key)
    size_t title_length;          // strlen(title)
};

// A body line is read straight into one of two buffers, taking turns, and
// text points at its text within it: a line without a position leaves
// text pointing at the last line's, in the other buffer. text is NULL
// before the first line with a position (a zeroed BodyLine to start).
struct BodyLine {
    TextPos pos;  // 0:0 when the line has no position
    char* text;   // terminated, at most BODY_LINE_MAX bytes
    // The line ran past BODY_LINE_MAX bytes: text holds its first part,
    // cut at a character boundary, and the rest of the line was dropped.
    bool cut;
    int held;  // the buffer text points into, when it is not NULL
    char buffers[2][BODY_LINE_MAX + 2];
};

// A title data file opened for reading, read through a window of its
// bytes (see readers.cpp); the window's buffer is allocated at the open.
struct TitleReader {
    FILE* file;
    char* window;       // the window's buffer
    long long at;       // file position of window[0]
    size_t length;      // bytes in the window
    bool reaches_end;   // the window ends where the file ends
    size_t read_size;   // bytes the next read of the file asks for
    bool failed;        // a seek or read of the file failed
};

// Opens path (binary) for reading titles. 0, or -1 when it cannot be
// opened. title_reader_close releases it.
int title_reader_open(TitleReader* titles, const char* path);
void title_reader_close(TitleReader* titles);

// Fills the positions and the key of entry from one index data line of
// length bytes (its line end included, or a piece of a longer line as a
// read gives it); -1 when the four positions cannot be read.
int parse_index_line(const char* line, int length, IndexEntry* entry);

// Reads the next entry of one kind into entry and returns it, or NULL at
// the end of the index data file and when a read of either file fails
// (index->failed or titles->failed tells). A line that does not parse is
// passed over. The title comes from the slot of the heading position in
// the title data file; it is empty when both positions are equal (the
// file is then not touched) and when the slot lies before the start or at
// or beyond the end of the file; titles NULL reads no title at all. A key
// or title longer than 255 bytes is cut at a character boundary.
IndexEntry* read_index_entry(TextReader* index, TitleReader* titles, uint32_t title_base,
                             IndexEntry* entry);

// Reads the next body line into line and returns it, or NULL at the end.
// A line without a leading "[block:offset]" comes back with pos 0:0 and
// text unchanged. An offset of 2048 becomes offset 0 of the next block.
BodyLine* read_body_line(TextReader* body, BodyLine* line);

// -1: the entry lies before the line; 0: at the line (its start or within
// its leading indent and heading tags); 1: after the line's start.
int compare_entry_position(const IndexEntry* entry, const BodyLine* line);

// compare_entry_position for a line of position pos and text text.
int compare_entry_text(const IndexEntry* entry, TextPos pos, const char* text);

// The body positions from a line's start to the end of its leading
// indent and heading tags, found once for comparing many entries with the
// line: an entry lies at the line when its position is within [start,
// end]. exact is false when end would pass 2^32 - 1; the comparison then
// walks the line's text as compare_entry_position does, so text must
// stay valid while the span is used.
struct LineSpan {
    uint32_t start;
    uint32_t end;
    bool exact;
    TextPos pos;       // of the line
    const char* text;  // of the line
};
void find_line_span(const BodyLine* line, LineSpan* span);

// compare_entry_position for the line whose span is given.
// Inline: the merge compares every line with each kind's next entry.
inline int compare_entry_span(const IndexEntry* entry, const LineSpan* span)
{
    if (!span->exact)
        return compare_entry_text(entry, span->pos, span->text);
    uint32_t entry_at = text_pos_linear(entry->body_pos);
    if (span->start > entry_at)
        return -1;
    return entry_at <= span->end ? 0 : 1;
}

#endif
