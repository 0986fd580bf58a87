// The converters of the HTML step's body lines, and their batches.
#include "html/converted_lines.h"

#include <cstring>

#include "sjis/sjis.h"

enum {
    // The most a line with an exact span can take: its record, the line
    // break, both prefixes, the converted heading and rest; an inexact
    // span adds the line's text.
    LINE_SIZE_BASE = sizeof(ConvertedLine) + LINE_BREAK_LENGTH + 2 * INDENT_PREFIX_SIZE +
                     HEADING_HTML_SIZE + REST_HTML_SIZE,
};
static_assert(LINE_SIZE_BASE + BODY_LINE_MAX + 1 <= CHUNK_BATCH_SIZE,
              "an empty batch holds any line");
static_assert(sizeof(ConvertedLine) % alignof(ConvertedLine) == 0 &&
                  CHUNK_BATCH_SIZE % alignof(ConvertedLine) == 0,
              "records laid down from the batch's end stay aligned");

static const char LINE_BREAK[] = "<br>\n";
static const char START_MARKER_TEXT[] = "&#x1F02;\n";
static const char END_MARKER_TEXT[] = "&#x1F03;\n";

LineSpan converted_line_span(const ConvertedLine* line)
{
    LineSpan span;
    span.start = line->span_start;
    span.end = line->span_end;
    span.exact = line->span_exact;
    span.pos = line->pos;
    span.text = line->span_text;
    return span;
}

// The LineCut bits of a conversion's BodyCut bits; text_cut stands for
// BODY_CUT_TEXT.
static unsigned char line_cuts(unsigned body_cuts, LineCut text_cut)
{
    return (unsigned char)((body_cuts & BODY_CUT_TEXT ? text_cut : 0) |
                           (body_cuts & BODY_CUT_LINK ? LINE_CUT_LINK : 0));
}

// Splits the text into its indent, heading and rest and converts them
// into the bytes at o, in output order: the indent prefix, the heading,
// the heading's indent prefix and the rest; adds what did not fit to
// line->cuts. Returns the end of what it stored (the rest's terminator).
static char* convert_parts(const char* text, char* raw_heading, ConvertedLine* line, char* o)
{
    BodyLineParts parts;
    split_body_line(text, raw_heading, &parts);
    line->has_indent = parts.has_indent;
    line->line_indent = parts.indent;
    line->line_prefix_length = parts.has_indent ? (uint16_t)indent_prefix(parts.indent, o) : 0;
    o += line->line_prefix_length;

    line->heading_prefix_length = 0;
    line->heading_length = 0;
    if (parts.heading_tag) {
        unsigned cuts;
        line->heading_length =
            (uint16_t)convert_body_markup_length(o, HEADING_HTML_SIZE, raw_heading, &cuts);
        line->cuts |= line_cuts(cuts, LINE_CUT_HEADING);
        o += line->heading_length;
        if (parts.has_heading_indent)
            line->heading_prefix_length = (uint16_t)indent_prefix(parts.heading_indent, o);
        o += line->heading_prefix_length;
    }

    unsigned cuts;
    line->rest_length = (uint16_t)convert_body_markup_length(o, REST_HTML_SIZE, parts.rest, &cuts);
    line->cuts |= line_cuts(cuts, LINE_CUT_REST);
    return o + line->rest_length;
}

// Stores the converter's line in the batch: its output at the front, its
// record at the end; false when the batch has not the room the line may
// need.
static bool store_line(BodyConverter* converter, ChunkBatch* batch)
{
    const BodyLine* body_line = &converter->line;
    const char* text = body_line->text;
    LineSpan span;
    find_line_span(body_line, &span);
    size_t text_length = span.exact ? 0 : strlen(text);
    size_t need = LINE_SIZE_BASE + (span.exact ? 0 : text_length + 1);
    char* at = chunk_batch_reserve(batch, need);
    if (at == NULL)
        return false;

    ConvertedLine* line = (ConvertedLine*)chunk_batch_tail_room(batch, sizeof(ConvertedLine));
    line->output = at;
    line->span_text = NULL;
    line->pos = body_line->pos;
    line->cuts = body_line->cut ? LINE_CUT_READ : 0;
    line->span_start = span.start;
    line->span_end = span.end;
    line->span_exact = span.exact;
    line->has_indent = false;
    line->line_indent = 0;
    line->line_prefix_length = 0;
    line->heading_prefix_length = 0;
    line->heading_length = 0;
    memcpy(at, LINE_BREAK, LINE_BREAK_LENGTH);
    char* o = at + LINE_BREAK_LENGTH;
    bool start_marker = strcmp(text, "<1F02>") == 0;
    if (start_marker || strcmp(text, "<1F03>") == 0) {
        line->kind = start_marker ? LINE_START_MARKER : LINE_END_MARKER;
        const char* marker = start_marker ? START_MARKER_TEXT : END_MARKER_TEXT;
        line->rest_length = (uint16_t)strlen(marker);
        memcpy(o, marker, line->rest_length);
        o += line->rest_length;
    } else {
        line->kind = LINE_TEXT;
        o = convert_parts(text, converter->raw_heading, line, o);
        if (!span.exact) {
            // The comparison walks the line's text: it goes along, after
            // the output, and breaks the piece it would have been in.
            line->span_text = o;
            memcpy(o, text, text_length + 1);
            o += text_length + 1;
        }
    }
    chunk_batch_commit_tail(batch, (size_t)(o - at), sizeof(ConvertedLine));
    return true;
}

// A converter's conversion of one body line: a line without a position
// or without a text is passed over.
static ChunkLine convert_body_line(void* state, TextReader* reader, ChunkBatch* batch, bool kept,
                                   bool* line_ended)
{
    BodyConverter* converter = (BodyConverter*)state;
    *line_ended = true;  // a body line is read to its end
    if (!kept) {
        if (read_body_line(reader, &converter->line) == NULL)
            return CHUNK_LINE_END;
        if (converter->line.pos.block == 0 || converter->line.text[0] == '\0')
            return CHUNK_LINE_STORED;  // nothing to write
    }
    return store_line(converter, batch) ? CHUNK_LINE_STORED : CHUNK_LINE_NO_ROOM;
}

void start_body_conversion(ChunkedPass* pass, BodyConverter converters[CHUNK_WORKERS])
{
    void* states[CHUNK_WORKERS];
    for (int w = 0; w < CHUNK_WORKERS; w++) {
        BodyConverter* converter = &converters[w];
        converter->line.text = NULL;
        converter->line.held = 0;
        states[w] = converter;
    }
    chunked_pass_start(pass, 0, convert_body_line, states);
}
