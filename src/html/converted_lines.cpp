// The converters of the HTML step's body lines, and their batches.
#include "html/converted_lines.h"

#include <cstring>

#include "sjis/sjis.h"

enum {
    // The most a line with an exact span can take: its record, both
    // prefixes, the converted heading and rest; an inexact span adds the
    // line's text.
    LINE_SIZE_BASE = sizeof(ConvertedLine) + 2 * INDENT_PREFIX_SIZE + HEADING_HTML_SIZE +
                     REST_HTML_SIZE + alignof(ConvertedLine),
};
static_assert(LINE_SIZE_BASE + BODY_LINE_MAX + 1 <= CHUNK_BATCH_SIZE,
              "an empty batch holds any line");

const ConvertedLine* batch_first_line(const ChunkBatch* batch)
{
    return batch->used > 0 ? (const ConvertedLine*)batch->bytes : NULL;
}

const ConvertedLine* batch_next_line(const ChunkBatch* batch, const ConvertedLine* line)
{
    const char* next = (const char*)line + line->size;
    return next < batch->bytes + batch->used ? (const ConvertedLine*)next : NULL;
}

LineSpan converted_line_span(const ConvertedLine* line)
{
    LineSpan span;
    span.start = line->span_start;
    span.end = line->span_end;
    span.exact = line->span_exact;
    span.pos = line->pos;
    span.text = line->span_exact ? NULL : rest_html(line) + line->rest_length + 1;
    return span;
}

// A leading indent tag with its whole argument. Cut off by the line end
// it is no indent; the conversion drops the cut tag.
static bool begins_indent(const char* text)
{
    if (!sjis_begins_tag(text, "<1F09>"))
        return false;
    for (int i = 6; i < 12; i++)
        if (text[i] == '\0')
            return false;
    return true;
}

// Stores the prefix of an indent value at o (INDENT_PREFIX_SIZE bytes),
// terminated; returns its length.
static uint16_t store_prefix(char* o, int indent)
{
    return (uint16_t)indent_prefix(indent, o);
}

// Splits the text into its indent, heading and rest and converts them
// into the bytes at o, after the line; returns the end of what it stored.
static char* convert_parts(const char* text, char* raw_heading, ConvertedLine* line, char* o)
{
    line->has_indent = false;
    line->line_indent = 0;
    line->line_prefix_length = 0;
    o[0] = '\0';
    if (begins_indent(text)) {
        int indent;
        text = parse_indent(text, &indent);
        line->has_indent = true;
        line->line_indent = indent;
        line->line_prefix_length = store_prefix(o, indent);
    }
    o += line->line_prefix_length + 1;

    line->heading_prefix_length = 0;
    o[0] = '\0';
    bool has_heading_tag = sjis_begins_tag(text, "<1F41>");
    if (has_heading_tag) {
        // Without a usable heading, the raw heading is empty and the whole
        // text from "<1F41>" on comes back as the rest.
        text = split_heading(text, raw_heading);
        if (begins_indent(text)) {
            int heading_indent;
            text = parse_indent(text, &heading_indent);
            line->heading_prefix_length = store_prefix(o, heading_indent);
        }
    }
    o += line->heading_prefix_length + 1;

    line->heading_length = 0;
    o[0] = '\0';
    if (has_heading_tag)
        line->heading_length =
            (uint16_t)convert_body_markup_length(o, HEADING_HTML_SIZE, raw_heading);
    o += line->heading_length + 1;

    line->rest_length = (uint16_t)convert_body_markup_length(o, REST_HTML_SIZE, text);
    return o + line->rest_length + 1;
}

// Stores the converter's line in the batch; false when the batch has not
// the room the line may need.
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

    ConvertedLine* line = (ConvertedLine*)at;
    char* o = at + sizeof *line;
    line->pos = body_line->pos;
    line->cut = body_line->cut;
    line->span_start = span.start;
    line->span_end = span.end;
    line->span_exact = span.exact;
    if (strcmp(text, "<1F02>") == 0) {
        line->kind = LINE_START_MARKER;
    } else if (strcmp(text, "<1F03>") == 0) {
        line->kind = LINE_END_MARKER;
    } else {
        line->kind = LINE_TEXT;
        o = convert_parts(text, converter->raw_heading, line, o);
        if (!span.exact) {
            // The comparison walks the line's text: it goes along.
            memcpy(o, text, text_length + 1);
            o += text_length + 1;
        }
    }
    size_t size = (size_t)(o - at);
    size = (size + alignof(ConvertedLine) - 1) & ~(alignof(ConvertedLine) - 1);
    line->size = (uint32_t)size;
    chunk_batch_commit(batch, size, alignof(ConvertedLine));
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
