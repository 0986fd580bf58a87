// Body lines read and converted ahead of the HTML merge. A thread of its
// own reads honmon.txt and converts the lines into one batch while the
// merge writes out the batch before it; the two batches take turns.
//
// Only lines the merge writes something for are kept: lines with a
// position and a text. Each one's pieces are converted and stored in the
// batch right after it.
#ifndef DICTBAKE_CONVERTED_LINES_H
#define DICTBAKE_CONVERTED_LINES_H

#include <cstddef>

#include "dictbake.h"
#include "html/readers.h"
#include "platform/platform.h"
#include "platform/text_reader.h"

enum LineKind {
    LINE_TEXT,          // text to write
    LINE_START_MARKER,  // "<1F02>" alone
    LINE_END_MARKER,    // "<1F03>" alone
};

// The pieces of a text line, converted; every text is terminated.
struct ConvertedLine {
    size_t size;  // bytes of this line in the batch, texts included
    LineKind kind;
    TextPos pos;
    bool cut;  // the line ran past BODY_LINE_MAX bytes and was cut
    // Text lines only:
    LineSpan span;  // for comparing entries with the line
    bool has_indent;  // begins with a whole indent tag
    int line_indent;  // its value
    const char* line_prefix;     // the leading indent tag's, or ""
    const char* heading_prefix;  // an indent tag's after the heading, or ""
    const char* heading_html;    // the converted heading, or ""
    const char* rest_html;       // the rest of the line
    size_t line_prefix_length;
    size_t heading_prefix_length;
    size_t heading_length;
    size_t rest_length;
    const char* display_heading;  // heading_html when not empty, else rest_html
    size_t display_length;
};

struct LineBatch {
    char* bytes;
    size_t used;               // the lines, one after the other
    bool last;                 // the body file ends with this batch
    long long body_done;       // bytes of the body file read up to its end
};

// First line of a batch and the line after line; NULL after the last.
const ConvertedLine* batch_first_line(const LineBatch* batch);
const ConvertedLine* batch_next_line(const LineBatch* batch, const ConvertedLine* line);

struct LinePass {
    TextReader* body;
    LineBatch batches[2];
    int filling;  // the batch the converter fills
    bool ended;   // the last batch was returned
    PlatformWorker converter;
};

// Starts converting the first batch of body (open, nothing read yet).
void line_pass_start(LinePass* pass, TextReader* body);

// Waits for the batch being converted, starts the conversion of the next
// one into the other batch and returns the finished one, or NULL after
// the last. The batch returned stays valid until the next call.
const LineBatch* line_pass_next(LinePass* pass);

// Stops the converter. Call after line_pass_next gave NULL, or to stop
// early.
void line_pass_end(LinePass* pass);

#endif
