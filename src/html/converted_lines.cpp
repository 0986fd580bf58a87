// The converters of the HTML step's body lines, and their batches.
#include "html/converted_lines.h"

#include <cstring>

enum {
    CHUNK_SIZE = TEXT_READER_BLOCK_SIZE - (8 << 10),  // a chunk and its last line: one read
    BATCH_SIZE = 1 << 18,
    // The most a line with an exact span can take: its record, both
    // prefixes, the converted heading and rest; an inexact span adds the
    // line's text.
    LINE_SIZE_BASE = sizeof(ConvertedLine) + 2 * INDENT_PREFIX_SIZE + HEADING_HTML_SIZE +
                     REST_HTML_SIZE + alignof(ConvertedLine),
};
static_assert(LINE_SIZE_BASE + BODY_LINE_MAX + 1 <= BATCH_SIZE, "an empty batch holds any line");

static char s_batch_bytes[CONVERTER_COUNT][2][BATCH_SIZE];
static BodyLine s_lines[CONVERTER_COUNT];
static char s_raw_headings[CONVERTER_COUNT][RAW_HEADING_SIZE];
static long long s_chunk_size = CHUNK_SIZE;

void line_pass_set_chunk_size(long long size)
{
    s_chunk_size = size > 0 ? size : (long long)CHUNK_SIZE;
}

const ConvertedLine* batch_first_line(const LineBatch* batch)
{
    return batch->used > 0 ? (const ConvertedLine*)batch->bytes : NULL;
}

const ConvertedLine* batch_next_line(const LineBatch* batch, const ConvertedLine* line)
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

// True when text begins with the six bytes of tag (a comparison that
// stops at the first difference, so at text's terminator too).
static bool begins_tag(const char* text, const char* tag)
{
    for (int i = 0; i < 6; i++)
        if (text[i] != tag[i])
            return false;
    return true;
}

// A leading indent tag with its whole argument. Cut off by the line end
// it is no indent; the conversion drops the cut tag.
static bool begins_indent(const char* text)
{
    if (!begins_tag(text, "<1F09>"))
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
    bool has_heading_tag = begins_tag(text, "<1F41>");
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

// Stores the converter's line in its batch being filled; false when the
// batch has not the room the line may need.
static bool store_line(Converter* converter, LineBatch* batch)
{
    const BodyLine* body_line = converter->line;
    const char* text = body_line->text;
    LineSpan span;
    find_line_span(body_line, &span);
    size_t text_length = span.exact ? 0 : strlen(text);
    size_t need = LINE_SIZE_BASE + (span.exact ? 0 : text_length + 1);
    if (BATCH_SIZE - batch->used < need)
        return false;

    char* at = batch->bytes + batch->used;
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
    batch->used += size;
    return true;
}

// Moves the reader to the first line that begins at or after start: the
// line holding byte start - 1 began in an earlier chunk. False when the
// file ends first.
static bool go_to_chunk(Converter* converter, long long start)
{
    TextReader* body = &converter->body;
    if (text_reader_seek(body, start > 0 ? start - 1 : 0) != 0)
        return false;
    if (start == 0)
        return true;
    char* scratch = converter->line->buffers[1 - converter->line->held];
    int length;
    while ((length = text_reader_read_line(body, scratch, BODY_LINE_MAX + 1)) >= 0)
        if (scratch[length - 1] == '\n')
            return true;
    return false;
}

// A converter's job: fills its batch being filled with the next lines of
// its chunk, and goes on to its next chunk when the chunk is done.
static void fill_batch(void* arg)
{
    Converter* converter = (Converter*)arg;
    LineBatch* batch = &converter->batches[converter->filling];
    TextReader* body = &converter->body;
    batch->used = 0;
    batch->chunk_done = false;
    batch->file_done = false;
    long long end = (converter->chunk + 1) * converter->chunk_size;
    if (!converter->chunk_started) {
        converter->chunk_started = true;
        if (!go_to_chunk(converter, converter->chunk * converter->chunk_size))
            batch->file_done = true;
    }
    while (!batch->file_done) {
        if (!converter->line_pending) {
            if (text_reader_position(body) >= end) {
                batch->chunk_done = true;
                break;
            }
            if (read_body_line(body, converter->line) == NULL) {
                batch->file_done = true;
                break;
            }
            if (converter->line->pos.block == 0 || converter->line->text[0] == '\0')
                continue;  // nothing to write
        }
        converter->line_pending = !store_line(converter, batch);
        if (converter->line_pending)
            break;
    }
    if (batch->file_done)
        batch->chunk_done = true;
    if (batch->chunk_done) {
        converter->chunk += CONVERTER_COUNT;
        converter->chunk_started = false;
    }
    batch->body_done = text_reader_position(body);
}

int line_pass_open(LinePass* pass, const char* path)
{
    pass->started = false;
    pass->chunk = 0;
    pass->ended = false;
    for (int c = 0; c < CONVERTER_COUNT; c++)
        pass->converters[c].open = false;
    for (int c = 0; c < CONVERTER_COUNT; c++) {
        Converter* converter = &pass->converters[c];
        converter->open = text_reader_open(&converter->body, path) == 0;
        if (!converter->open) {
            line_pass_end(pass);
            return -1;
        }
    }
    return 0;
}

void line_pass_start(LinePass* pass)
{
    for (int c = 0; c < CONVERTER_COUNT; c++) {
        Converter* converter = &pass->converters[c];
        converter->line = &s_lines[c];
        converter->line->text = NULL;
        converter->line->held = 0;
        converter->raw_heading = s_raw_headings[c];
        converter->line_pending = false;
        converter->chunk = c;
        converter->chunk_size = s_chunk_size;
        converter->chunk_started = false;
        for (int b = 0; b < 2; b++) {
            converter->batches[b].bytes = s_batch_bytes[c][b];
            converter->batches[b].used = 0;
        }
        converter->filling = 0;
        platform_worker_start(&converter->worker, fill_batch, converter);
        platform_worker_run(&converter->worker);
    }
    pass->started = true;
}

long long line_pass_body_size(const LinePass* pass)
{
    return pass->converters[0].body.size;
}

const LineBatch* line_pass_next(LinePass* pass)
{
    if (pass->ended)
        return NULL;
    Converter* converter = &pass->converters[pass->chunk % CONVERTER_COUNT];
    platform_worker_wait(&converter->worker);
    LineBatch* done = &converter->batches[converter->filling];
    if (done->chunk_done)
        pass->chunk++;
    pass->ended = done->file_done;
    if (!done->file_done) {
        converter->filling ^= 1;
        platform_worker_run(&converter->worker);
    }
    return done;
}

void line_pass_end(LinePass* pass)
{
    for (int c = 0; c < CONVERTER_COUNT; c++) {
        Converter* converter = &pass->converters[c];
        if (pass->started)
            platform_worker_stop(&converter->worker);
        if (converter->open)
            text_reader_close(&converter->body);
        converter->open = false;
    }
    pass->started = false;
}
