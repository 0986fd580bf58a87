// Body lines read and converted ahead of the HTML merge, by the workers
// of a chunked pass over honmon.txt, while the merge writes out the
// batches in file order.
//
// Only lines the merge writes something for are kept: lines with a
// position and a text.
#ifndef DICTBAKE_CONVERTED_LINES_H
#define DICTBAKE_CONVERTED_LINES_H

#include <cstddef>
#include <cstdint>

#include "dictbake.h"
#include "html/body_markup.h"
#include "book/readers.h"
#include "io/chunked_pass.h"

enum LineKind : unsigned char {
    LINE_TEXT,          // text to write
    LINE_START_MARKER,  // "<1F02>" alone
    LINE_END_MARKER,    // "<1F03>" alone
};

// What of a line was left out (bits of ConvertedLine::cuts).
enum LineCut : unsigned char {
    LINE_CUT_READ = 1,     // the line ran past BODY_LINE_MAX bytes
    LINE_CUT_HEADING = 2,  // the converted heading did not fit HEADING_HTML_SIZE
    LINE_CUT_REST = 4,     // the converted rest did not fit REST_HTML_SIZE
    LINE_CUT_LINK = 8,     // a link text did not fit its buffer
};

// One line, converted. A batch holds the lines' records at its end, laid
// downward from the last byte, and their output at its front, in line
// order: each line's output begins with "<br>\n" and goes on with its
// text, so that the output of consecutive lines that the merge writes
// whole lies in one piece of the batch and is handed over at once.
//
// The text of a text line is the prefix of a leading indent tag, the
// converted heading ("" without one), the prefix of an indent tag after
// the heading (both prefixes "" when absent) and the converted rest; that
// of a marker line is its character reference and a line end. For a span
// that is not exact the line's own text follows, terminated, for the
// comparison.
struct ConvertedLine {
    const char* output;     // "<br>\n" and the text, in the batch
    const char* span_text;  // inexact spans: the line's text, else NULL
    TextPos pos;
    uint32_t span_start;
    uint32_t span_end;
    int32_t line_indent;  // the leading indent tag's value
    uint16_t line_prefix_length;
    uint16_t heading_prefix_length;
    uint16_t heading_length;
    uint16_t rest_length;
    LineKind kind;
    unsigned char cuts;  // LineCut bits
    bool has_indent;  // text lines: begins with a whole indent tag
    bool span_exact;
};
static_assert(INDENT_PREFIX_SIZE <= 65536 && HEADING_HTML_SIZE <= 65536 && REST_HTML_SIZE <= 65536,
              "converted lengths fit 16 bits");

enum { LINE_BREAK_LENGTH = 5 };  // "<br>\n" before the text

inline const char* line_text(const ConvertedLine* line)
{
    return line->output + LINE_BREAK_LENGTH;
}
inline size_t line_text_length(const ConvertedLine* line)
{
    return (size_t)line->line_prefix_length + line->heading_length + line->heading_prefix_length +
           line->rest_length;
}
inline const char* heading_html(const ConvertedLine* line)
{
    return line_text(line) + line->line_prefix_length;
}
// The prefix of the indent after the heading, and the rest after it.
inline const char* heading_prefix(const ConvertedLine* line)
{
    return heading_html(line) + line->heading_length;
}
inline const char* rest_html(const ConvertedLine* line)
{
    return heading_prefix(line) + line->heading_prefix_length;
}

// The heading the term shows: the converted heading, or the rest without one.
inline const char* display_heading(const ConvertedLine* line)
{
    return line->heading_length > 0 ? heading_html(line) : rest_html(line);
}
inline size_t display_length(const ConvertedLine* line)
{
    return line->heading_length > 0 ? line->heading_length : line->rest_length;
}

// The span of a text line, for comparing entries with it.
LineSpan converted_line_span(const ConvertedLine* line);

// First line of a batch and the line after line; NULL after the last.
inline const ConvertedLine* batch_first_line(const ChunkBatch* batch)
{
    return batch->tail > 0 ? (const ConvertedLine*)(batch->bytes + CHUNK_BATCH_SIZE) - 1 : NULL;
}
inline const ConvertedLine* batch_next_line(const ChunkBatch* batch, const ConvertedLine* line)
{
    const char* last = batch->bytes + CHUNK_BATCH_SIZE - batch->tail;
    return (const char*)line > last ? line - 1 : NULL;
}

// A converter's working storage: one for each worker of the pass, on
// cache lines of its own (its worker alone writes it).
struct alignas(64) BodyConverter {
    BodyLine line;
    char raw_heading[RAW_HEADING_SIZE];
};

// Starts converting the body lines of a chunked pass opened on honmon.txt,
// worker w with converters[w]; both stay the caller's until the pass ends.
void start_body_conversion(ChunkedPass* pass, BodyConverter converters[CHUNK_WORKERS]);

#endif
