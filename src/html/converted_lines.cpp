// The converter of the HTML step's body lines, and its batches.
#include "html/converted_lines.h"

#include <cstring>

#include "html/body_markup.h"

enum {
    BATCH_SIZE = 1 << 19,
    // The most a line can take: its record, both prefixes, the converted
    // heading and rest, and a copy of the text for an inexact span.
    LINE_SIZE_MAX = sizeof(ConvertedLine) + 2 * INDENT_PREFIX_SIZE + HEADING_HTML_SIZE +
                    REST_HTML_SIZE + BODY_LINE_MAX + 1 + alignof(ConvertedLine),
};
static_assert(LINE_SIZE_MAX <= BATCH_SIZE, "a batch holds the longest line");

static char s_batch_bytes[2][BATCH_SIZE];

// The converter's working storage.
static BodyLine s_line;
static char s_raw_heading[RAW_HEADING_SIZE];

const ConvertedLine* batch_first_line(const LineBatch* batch)
{
    return batch->used > 0 ? (const ConvertedLine*)batch->bytes : NULL;
}

const ConvertedLine* batch_next_line(const LineBatch* batch, const ConvertedLine* line)
{
    const char* next = (const char*)line + line->size;
    return next < batch->bytes + batch->used ? (const ConvertedLine*)next : NULL;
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

// Stores the prefix of an indent value at o, cut to INDENT_PREFIX_SIZE - 1
// bytes, terminated; returns its length.
static size_t store_prefix(char* o, int indent)
{
    const char* prefix = indent_prefix(indent);
    size_t length = strlen(prefix);
    if (length > INDENT_PREFIX_SIZE - 1)
        length = INDENT_PREFIX_SIZE - 1;
    memcpy(o, prefix, length);
    o[length] = '\0';
    return length;
}

// Splits the text into its indent, heading and rest and converts them
// into the bytes at o, after the line; returns the end of what it stored.
static char* convert_parts(const char* text, ConvertedLine* line, char* o)
{
    line->has_indent = false;
    line->line_indent = 0;
    line->line_prefix = o;
    line->line_prefix_length = 0;
    if (begins_indent(text)) {
        text = parse_indent(text, &line->line_indent);
        line->has_indent = true;
        line->line_prefix_length = store_prefix(o, line->line_indent);
    } else {
        o[0] = '\0';
    }
    o += line->line_prefix_length + 1;

    line->heading_prefix = o;
    line->heading_prefix_length = 0;
    o[0] = '\0';
    bool has_heading_tag = begins_tag(text, "<1F41>");
    if (has_heading_tag) {
        // Without a usable heading, the raw heading is empty and the whole
        // text from "<1F41>" on comes back as the rest.
        text = split_heading(text, s_raw_heading);
        if (begins_indent(text)) {
            int heading_indent;
            text = parse_indent(text, &heading_indent);
            line->heading_prefix_length = store_prefix(o, heading_indent);
        }
    }
    o += line->heading_prefix_length + 1;

    line->heading_html = o;
    line->heading_length = 0;
    o[0] = '\0';
    if (has_heading_tag)
        line->heading_length = convert_body_markup_length(o, HEADING_HTML_SIZE, s_raw_heading);
    o += line->heading_length + 1;

    line->rest_html = o;
    line->rest_length = convert_body_markup_length(o, REST_HTML_SIZE, text);
    o += line->rest_length + 1;

    if (line->heading_length > 0) {
        line->display_heading = line->heading_html;
        line->display_length = line->heading_length;
    } else {
        line->display_heading = line->rest_html;
        line->display_length = line->rest_length;
    }
    return o;
}

// Stores the body line at at; returns the bytes it takes.
static size_t convert_line(const BodyLine* body_line, char* at)
{
    ConvertedLine* line = (ConvertedLine*)at;
    char* o = at + sizeof *line;
    line->pos = body_line->pos;
    line->cut = body_line->cut;
    const char* text = body_line->text;
    if (strcmp(text, "<1F02>") == 0) {
        line->kind = LINE_START_MARKER;
    } else if (strcmp(text, "<1F03>") == 0) {
        line->kind = LINE_END_MARKER;
    } else {
        line->kind = LINE_TEXT;
        o = convert_parts(text, line, o);
        find_line_span(body_line, &line->span);
        if (!line->span.exact) {
            // The comparison walks the text: it goes along.
            size_t length = strlen(text);
            memcpy(o, text, length + 1);
            line->span.text = o;
            o += length + 1;
        }
    }
    size_t size = (size_t)(o - at);
    size = (size + alignof(ConvertedLine) - 1) & ~(alignof(ConvertedLine) - 1);
    line->size = size;
    return size;
}

// The converter's job: fills the batch being filled with the next lines.
static void fill_batch(void* arg)
{
    LinePass* pass = (LinePass*)arg;
    LineBatch* batch = &pass->batches[pass->filling];
    batch->used = 0;
    batch->last = false;
    while (BATCH_SIZE - batch->used >= LINE_SIZE_MAX) {
        if (read_body_line(pass->body, &s_line) == NULL) {
            batch->last = true;
            break;
        }
        if (s_line.pos.block == 0 || s_line.text[0] == '\0')
            continue;  // nothing to write
        batch->used += convert_line(&s_line, batch->bytes + batch->used);
    }
    batch->body_done = text_reader_position(pass->body);
}

void line_pass_start(LinePass* pass, TextReader* body)
{
    pass->body = body;
    for (int i = 0; i < 2; i++) {
        pass->batches[i].bytes = s_batch_bytes[i];
        pass->batches[i].used = 0;
        pass->batches[i].last = false;
        pass->batches[i].body_done = 0;
    }
    pass->filling = 0;
    pass->ended = false;
    s_line.text = NULL;
    s_line.held = 0;
    platform_worker_start(&pass->converter, fill_batch, pass);
    platform_worker_run(&pass->converter);
}

const LineBatch* line_pass_next(LinePass* pass)
{
    if (pass->ended)
        return NULL;
    platform_worker_wait(&pass->converter);
    LineBatch* done = &pass->batches[pass->filling];
    pass->ended = done->last;
    if (!done->last) {
        pass->filling ^= 1;
        platform_worker_run(&pass->converter);
    }
    return done;
}

void line_pass_end(LinePass* pass)
{
    platform_worker_stop(&pass->converter);
}
