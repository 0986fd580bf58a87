// The dictionary HTML file, merged from honmon.txt and the sorted index
// data files of the three kinds in one forward pass.
//
//   <html> ... <dl>                          eight header lines
//   <p>\n<lead-in>\n</p>\n                   text before the first term
//   <a name="00001A2B01A0"></a>\n            after a "<1F02>" marker line
//   <dt id="00001A2B01A0">あい</dt>\n         a line that index entries
//   <key title="あい" type="かな">あい</key>\n point at: term, keys,
//   <dd><p>\n愛情の意<br>\n（例）愛を告げる   definition lines
//   \n</p></dd>\n                             before every later term
//   \n</dl>\n</body>\n</html>\n               end of body, footer
//
// Ids and anchor names are the line's position: block in eight, offset in
// four upper-case hex digits. Keys, titles and headings go in as they
// stand; the converters have escaped what they map.
//
// The body lines come converted, in batches, from the workers of the
// chunked pass (converted_lines.h), and each kind's entries from a stream
// read ahead (entry_streams.h); this file does the merge, in order. The
// converted text is not copied piece by piece: what the merge writes from
// a batch is gathered while it lies in one piece there, and handed to the
// block writer at once when something else comes between.
#include "html/html_writer.h"

#include <cstring>
#include <new>

#include "dictbake.h"
#include "html/converted_lines.h"
#include "html/entry_streams.h"
#include "book/readers.h"
#include "io/block_writer.h"
#include "io/text_reader.h"
#include "platform/platform.h"
#include "messages/messages.h"
#include "sjis/number_fields.h"
#include "sjis/sjis.h"

enum {
    HTML_PATH_SIZE = 2 * SETTING_TEXT_SIZE,
    // The blocks of the HTML file: each one handed over wakes the
    // write-behind, and the file is the run's largest.
    HTML_BLOCK_SIZE = 1 << 19,
    TERM_HEADING_MAX = 256,  // a longer display heading makes no term
};

static const char BODY_FILE[] = "honmon.txt";
static const char PROGRAM_NAME[] = "dictbake";
static const char PROGRAM_VERSION[] = "experimental-0.05";
static const char PROGRAM_DATE[] = "2005/01/03";

// The key element type of each kind's entries. Under AUTOKANA a hyoki key
// made only of kana is written once more as a kana key.
struct KeyRule {
    const char* type;
    bool auto_kana;
};
static const KeyRule KEY_RULES[INDEX_KIND_COUNT] = {
    {"かな", false},
    {"表記", true},
    {"表記", false},
};

struct WriterState {
    bool first_entry;     // no term written yet
    bool paragraph_open;  // a lead-in paragraph is open
    bool break_due;       // the previous line wrote text
    bool anchor_pending;  // a start marker wants an anchor on the next text line
    TextPos last_pos;     // of the last line written, 0:0 before the first
};

// The log lines for what a line lost, by LineCut bit, each with the
// line's position and the limit it passed.
static const struct {
    unsigned char cut;
    const char* format;
    int limit;
} CUT_MESSAGES[] = {
    {LINE_CUT_READ, "本文ファイル %s の行 [%08lX:%04X] は %d バイトを超えるため、超えた部分を捨てました\n",
     BODY_LINE_MAX},
    {LINE_CUT_HEADING,
     "本文ファイル %s の行 [%08lX:%04X] の見出しは変換すると %d バイトを超えるため、超えた部分を捨てました\n",
     HEADING_HTML_SIZE - 1},
    {LINE_CUT_REST,
     "本文ファイル %s の行 [%08lX:%04X] は変換すると %d バイトを超えるため、超えた部分を捨てました\n",
     REST_HTML_SIZE - 1},
    {LINE_CUT_LINK,
     "本文ファイル %s の行 [%08lX:%04X] のリンク文字列は %d バイトを超えるため、超えた部分を捨てました\n",
     LINK_TEXT_SIZE - 1},
};

// Everything one merge works with, made by write_html and released at
// its end: nothing of it outlives the step or is shared with another pass.
struct HtmlMerge {
    char path[HTML_PATH_SIZE];
    EntryStream kinds[INDEX_KIND_COUNT];
    ChunkedPass pass;
    BodyConverter converters[CHUNK_WORKERS];
    BlockWriter out;
    WriterState state;
    const char* piece;  // converted output gathered from the current batch
    size_t piece_length;
    char line_title[REST_HTML_SIZE];  // a line's heading without its links, for a title
};

FILE* open_html_file(char* path, size_t path_size)
{
    run_output_path(g_run.html_name, path, path_size);
    FILE* html = platform_create_text(path);
    if (html == NULL) {
        report("HTMLファイル %s が新規作成できません\n", path);
        return NULL;
    }
    fputs("<html>\n"
          "<head>\n"
          "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-sjis\">\n",
          html);
    fprintf(html, "<meta name=\"GENERATOR\" content=\"%s %s %s\">\n", PROGRAM_NAME,
            PROGRAM_VERSION, PROGRAM_DATE);
    fputs("<title>Dictionary</title>\n"
          "</head>\n"
          "<body>\n"
          "<dl>\n",
          html);
    return html;
}

int close_html_file(FILE* html)
{
    fputs("</dl>\n"
          "</body>\n"
          "</html>\n",
          html);
    return platform_close_checked(html);
}

// Opens the index data and title data files of every kind and sets the
// kind's present flag. An index data file whose title data file does not
// open is closed at once. Returns the number of kinds present.
static int open_index_kinds(EntryStream kinds[INDEX_KIND_COUNT])
{
    int present = 0;
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        const IndexKindInfo* info = &INDEX_KINDS[k];
        g_run.*info->present = entry_stream_open(&kinds[k], info->data_file, info->title_file,
                                                 g_run.*info->title_base) == 0;
        if (!(g_run.*info->present))
            continue;
        entry_stream_set_keys(&kinds[k], KEY_RULES[k].type,
                              KEY_RULES[k].auto_kana && g_run.auto_kana != 0,
                              KEY_RULES[INDEX_KANA].type);
        present++;
    }
    return present;
}

static void close_index_kinds(EntryStream kinds[INDEX_KIND_COUNT])
{
    for (int k = 0; k < INDEX_KIND_COUNT; k++)
        entry_stream_close(&kinds[k]);
}

// Reports every file whose reading failed during the merge (the body,
// then each kind's index data and title data files); -1 when there was
// one. The index kinds must be closed.
static int report_read_failures(const EntryStream kinds[INDEX_KIND_COUNT], bool body_failed)
{
    int result = 0;
    if (body_failed) {
        report("本文ファイル %s の読み込みに失敗しました\n", BODY_FILE);
        result = -1;
    }
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        const IndexKindInfo* info = &INDEX_KINDS[k];
        if (kinds[k].index_failed) {
            report("%sインデックスデータファイル %s の読み込みに失敗しました\n", info->word,
                   info->data_file);
            result = -1;
        }
        if (kinds[k].titles_failed) {
            report("%s見出しデータファイル %s の読み込みに失敗しました\n", info->word,
                   info->title_file);
            result = -1;
        }
    }
    return result;
}

// True when the kind's current entry lies at the line.
static bool entry_at_line(const EntryStream* stream, const LineSpan* span)
{
    return stream->current != NULL && compare_entry_span(stream->current, span) == 0;
}

// Reports the current entry of kind k, which points at no line start,
// with the position of the line where that was found, and passes over it.
static void report_unused_entry(EntryStream* stream, int k, TextPos line_pos)
{
    const IndexEntry* entry = stream->current;
    report("使われない%sインデックスがあります\n", INDEX_KINDS[k].word);
    report("  本文位置=[%08lX:%04X], インデックス=[%08lX:%04X]%s\n", (unsigned long)line_pos.block,
           (unsigned)line_pos.offset, (unsigned long)entry->body_pos.block,
           (unsigned)entry->body_pos.offset, stream->key);
    entry_stream_advance(stream);
}

// Reports and passes over the entries of every kind that lie before the
// line (they pointed at no line start); true when an entry lies at it.
static bool pass_to_line(EntryStream kinds[INDEX_KIND_COUNT], const ConvertedLine* line,
                         const LineSpan* span)
{
    bool at_line = false;
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        EntryStream* stream = &kinds[k];
        int order = 0;
        while (stream->current != NULL && (order = compare_entry_span(stream->current, span)) < 0)
            report_unused_entry(stream, k, line->pos);
        at_line = at_line || (stream->current != NULL && order == 0);
    }
    return at_line;
}

// After the last body line: every entry left points at none (the final
// "<1F03>" line, the inside of the last line, or past it), and is
// reported with the position of the last line.
static void report_entries_left(EntryStream kinds[INDEX_KIND_COUNT], TextPos last_pos)
{
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        EntryStream* stream = &kinds[k];
        while (stream->current != NULL)
            report_unused_entry(stream, k, last_pos);
    }
}

// Hands the gathered piece of the batch to the block writer.
static void flush_piece(HtmlMerge* m)
{
    if (m->piece_length > 0)
        block_writer_write(&m->out, m->piece, m->piece_length);
    m->piece_length = 0;
}

// Converted output of the current batch: gathered while it goes on where
// the piece ends. The piece must be flushed before the batch is left.
static void out_batch(HtmlMerge* m, const char* bytes, size_t length)
{
    if (length == 0)
        return;
    if (m->piece_length > 0 && m->piece + m->piece_length == bytes) {
        m->piece_length += length;
        return;
    }
    flush_piece(m);
    m->piece = bytes;
    m->piece_length = length;
}

// Bytes that do not stay (the caller's or an entry's): written now,
// after the gathered piece.
static void out_bytes(HtmlMerge* m, const char* bytes, size_t length)
{
    flush_piece(m);
    block_writer_write(&m->out, bytes, length);
}

// A literal, whose length the compiler knows.
template <size_t N>
static void out_text(HtmlMerge* m, const char (&text)[N])
{
    out_bytes(m, text, N - 1);
}

// Appends bytes at o and returns the end.
static char* put_bytes(char* o, const char* bytes, size_t length)
{
    memcpy(o, bytes, length);
    return o + length;
}

// The same for a literal, whose length the compiler knows.
template <size_t N>
static char* put_literal(char* o, const char (&text)[N])
{
    memcpy(o, text, N - 1);
    return o + N - 1;
}

// A position as an id: block in eight, offset in four upper-case hex
// digits ("%08lX%04X").
enum { POSITION_ID_LENGTH = 12 };
static char* put_position_id(char* o, TextPos pos)
{
    sjis_write_hex_digits(o, pos.block, 8);
    sjis_write_hex_digits(o + 8, pos.offset, 4);
    return o + POSITION_ID_LENGTH;
}

// Room for an element of at most length bytes in the block writer, after
// the gathered piece; done_room adds what was written there.
static char* element_room(HtmlMerge* m, size_t length)
{
    flush_piece(m);
    return block_writer_room(&m->out, length);
}
static void done_room(HtmlMerge* m, const char* end)
{
    m->out.used = (size_t)(end - m->out.bytes);
}

// "<a name=\"%08lX%04X\"></a>\n"
static void write_anchor(HtmlMerge* m, TextPos pos)
{
    char* o = element_room(m, 32);
    o = put_literal(o, "<a name=\"");
    o = put_position_id(o, pos);
    o = put_literal(o, "\"></a>\n");
    done_room(m, o);
}

// "<dt id=\"%08lX%04X\">%s</dt>\n"
static void write_term(HtmlMerge* m, TextPos pos, const char* heading, size_t heading_length)
{
    char* o = element_room(m, 32 + heading_length);
    o = put_literal(o, "<dt id=\"");
    o = put_position_id(o, pos);
    o = put_literal(o, "\">");
    o = put_bytes(o, heading, heading_length);
    o = put_literal(o, "</dt>\n");
    done_room(m, o);
}

// "<key title=\"%s\" type=\"%s\">%s</key>\n", for an entry without a
// title (the stream makes the others)
static void write_key(HtmlMerge* m, const char* title, size_t title_length, const char* type,
                      const EntryStream* stream)
{
    const IndexEntry* entry = stream->current;
    size_t type_length = strlen(type);
    char* o = element_room(m, 32 + title_length + type_length + entry->key_length);
    o = put_literal(o, "<key title=\"");
    o = put_bytes(o, title, title_length);
    o = put_literal(o, "\" type=\"");
    o = put_bytes(o, type, type_length);
    o = put_literal(o, "\">");
    o = put_bytes(o, stream->key, entry->key_length);
    o = put_literal(o, "</key>\n");
    done_room(m, o);
}

// One key element for every entry at the line: kana, then hyoki (each
// with its AUTOKANA kana key), then alpha, each kind in file order. An
// entry without a title takes the line's display heading, its links as
// their text alone; the elements of the others come made by the stream.
static void write_keys(HtmlMerge* m, const ConvertedLine* line, const LineSpan* span)
{
    const char* line_title = NULL;
    size_t line_title_length = 0;
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        EntryStream* stream = &m->kinds[k];
        while (entry_at_line(stream, span)) {
            if (stream->elements_length > 0) {
                out_bytes(m, stream->elements, stream->elements_length);
                if (stream->kana_added)
                    g_run.kana_added = true;
                entry_stream_advance(stream);
                continue;
            }
            if (line_title == NULL)
                line_title = title_without_links(display_heading(line), display_length(line),
                                                 m->line_title, &line_title_length);
            write_key(m, line_title, line_title_length, KEY_RULES[k].type, stream);
            if (KEY_RULES[k].auto_kana && g_run.auto_kana != 0 && sjis_is_all_kana(stream->key)) {
                write_key(m, line_title, line_title_length, KEY_RULES[INDEX_KANA].type, stream);
                g_run.kana_added = true;
            }
            entry_stream_advance(stream);
        }
    }
}

// The line's text, after a line break when one is due: "<br>\n" and
// "%s%s%s%s" of line_prefix, heading_html, heading_prefix, rest_html.
static void write_line_text(HtmlMerge* m, const ConvertedLine* line, bool with_break)
{
    if (with_break)
        out_batch(m, line->output, LINE_BREAK_LENGTH + line_text_length(line));
    else
        out_batch(m, line_text(line), line_text_length(line));
}

// A line that index entries point at: a term (or a paragraph break for an
// indented line or an over-long heading), its keys and its text.
static void write_entry_start(HtmlMerge* m, const ConvertedLine* line, const LineSpan* span)
{
    WriterState* state = &m->state;
    if (state->paragraph_open) {
        out_text(m, "\n</p>\n");
        state->paragraph_open = false;
    }
    bool indented = line->has_indent && line->line_indent > 0;
    bool opens_dt = !indented && display_length(line) <= TERM_HEADING_MAX;
    if (!indented && !opens_dt)
        log_write("本文ファイル %s の行 [%08lX:%04X] は見出しが %d バイトを超えるため、"
                  "項目を立てずに前の項目に続けました\n",
                  BODY_FILE, (unsigned long)line->pos.block, (unsigned)line->pos.offset,
                  (int)TERM_HEADING_MAX);
    if (opens_dt) {
        if (state->first_entry)
            state->first_entry = false;
        else
            out_text(m, "\n</p></dd>\n");
        write_term(m, line->pos, display_heading(line), display_length(line));
    } else {
        out_text(m, "\n</p>\n<p>\n");
    }
    write_keys(m, line, span);
    if (opens_dt) {
        // The term shows the heading (or the whole text): the definition
        // starts with what follows the heading, or a space.
        out_text(m, "<dd><p>\n");
        if (line->heading_length > 0 && line->rest_length > 0)
            out_batch(m, heading_prefix(line), line->heading_prefix_length + line->rest_length);
        else
            out_text(m, " ");
    } else {
        write_line_text(m, line, false);
    }
    state->break_due = true;
}

static void write_continuation(HtmlMerge* m, const ConvertedLine* line)
{
    WriterState* state = &m->state;
    if (state->first_entry && !state->paragraph_open) {
        if (state->break_due)
            out_batch(m, line->output, LINE_BREAK_LENGTH);
        out_text(m, "<p>\n");
        state->paragraph_open = true;
        write_line_text(m, line, false);
    } else {
        write_line_text(m, line, state->break_due);
    }
    state->break_due = true;
}

// One body line with a text: a marker, an entry start or a continuation.
static void write_body_line(HtmlMerge* m, const ConvertedLine* line)
{
    WriterState* state = &m->state;
    state->last_pos = line->pos;
    for (const auto& message : CUT_MESSAGES)
        if (line->cuts & message.cut)
            log_write(message.format, BODY_FILE, (unsigned long)line->pos.block,
                      (unsigned)line->pos.offset, message.limit);

    if (line->kind != LINE_TEXT) {
        // "<br>\n" when due, then "&#x1F02;\n" or "&#x1F03;\n".
        write_line_text(m, line, state->break_due);
        if (line->kind == LINE_START_MARKER)
            state->anchor_pending = true;
        state->break_due = false;
        return;
    }
    if (state->anchor_pending) {
        write_anchor(m, line->pos);
        state->anchor_pending = false;
    }

    LineSpan span = converted_line_span(line);
    if (pass_to_line(m->kinds, line, &span))
        write_entry_start(m, line, &span);
    else
        write_continuation(m, line);
}

// The merge itself, over the open body pass, index kinds and block
// writer: every body line in file order, then the end of the body; all
// three are closed after it. Returns whether the body was read to its end.
static bool merge_body(HtmlMerge* m)
{
    report("HTMLファイルを生成しています...\n");
    g_run.kana_added = false;
    m->state = {true, false, false, false, {0, 0}};
    m->piece_length = 0;
    for (int k = 0; k < INDEX_KIND_COUNT; k++)
        if (m->kinds[k].open)
            entry_stream_start(&m->kinds[k]);

    start_body_conversion(&m->pass, m->converters);
    long long body_size = chunked_pass_file_size(&m->pass);
    const ChunkBatch* batch;
    while ((batch = chunked_pass_next(&m->pass)) != NULL) {
        platform_progress_update(batch->file_read, body_size);
        for (const ConvertedLine* line = batch_first_line(batch); line != NULL;
             line = batch_next_line(batch, line))
            write_body_line(m, line);
        flush_piece(m);  // the batch is given back with the next one taken
    }
    bool body_failed = chunked_pass_failed(&m->pass);
    chunked_pass_end(&m->pass);
    if (!body_failed)
        report_entries_left(m->kinds, m->state.last_pos);

    // The last definition stays open, as does a lead-in paragraph.
    out_text(m, "\n");
    block_writer_finish(&m->out);
    close_index_kinds(m->kinds);
    return !body_failed;
}

// The step over a merge's storage: on the failures before the body pass
// the file keeps its header only.
static int write_html_with(HtmlMerge* m)
{
    FILE* html = open_html_file(m->path, sizeof m->path);
    if (html == NULL)
        return -1;
    if (chunked_pass_open(&m->pass, BODY_FILE, CHUNK_WORKERS, CHUNK_RING, g_run.chunk_size) != 0) {
        report("本文ファイル %s がオープンできません\n", BODY_FILE);
        fclose(html);
        return -1;
    }
    if (open_index_kinds(m->kinds) == 0) {
        report("かな/表記/英字いずれのインデックス/見出しもありません\n");
        report("HTMLファイルの生成を中止します\n");
        chunked_pass_end(&m->pass);
        fclose(html);
        return -1;
    }

    if (block_writer_start(&m->out, html, HTML_BLOCK_SIZE) != 0) {
        report("HTMLファイル %s の書き込みに失敗しました\n", m->path);
        close_index_kinds(m->kinds);
        chunked_pass_end(&m->pass);
        fclose(html);
        return -1;
    }
    bool body_read = merge_body(m);
    int closed = close_html_file(html);
    // A file that could not be read to its end leaves the HTML incomplete.
    if (report_read_failures(m->kinds, !body_read) != 0)
        return -1;
    if (closed != 0) {
        report("HTMLファイル %s の書き込みに失敗しました\n", m->path);
        return -1;
    }
    report("HTMLファイルの生成が終了しました\n");
    return 0;
}

int write_html(void)
{
    HtmlMerge* m = new (std::nothrow) HtmlMerge;
    if (m == NULL) {
        report("HTMLファイルの生成を中止します\n");
        return -1;
    }
    int result = write_html_with(m);
    delete m;
    return result;
}
