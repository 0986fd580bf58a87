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
#include "html/html_writer.h"

#include <cstring>

#include "dictbake.h"
#include "html/body_markup.h"
#include "html/readers.h"
#include "platform/platform.h"
#include "platform/text_reader.h"
#include "run/messages.h"
#include "sjis/sjis.h"

enum {
    HTML_PATH_SIZE = 2 * SETTING_TEXT_SIZE,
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

// Reading state of one kind.
struct KindStream {
    TextReader index;
    FILE* titles;
    uint32_t title_base;
    IndexEntry buffer;
    IndexEntry* current;  // NULL when the kind is absent or its stream ended
};

// The per-line working storage, reused for every line.
struct LineParts {
    bool has_indent;
    int line_indent;
    char line_prefix[INDENT_PREFIX_SIZE];     // prefix of a leading indent tag
    char heading_prefix[INDENT_PREFIX_SIZE];  // prefix of an indent after the heading
    char raw_heading[RAW_HEADING_SIZE];
    char heading_html[HEADING_HTML_SIZE];
    char rest_html[REST_HTML_SIZE];
    size_t heading_length;
    size_t rest_length;
    const char* display_heading;  // heading_html when not empty, else rest_html
    size_t display_length;
};

struct WriterState {
    bool first_entry;     // no term written yet
    bool paragraph_open;  // a lead-in paragraph is open
    bool break_due;       // the previous line wrote text
    bool anchor_pending;  // a start marker wants an anchor on the next text line
};

static char s_html_path[HTML_PATH_SIZE];
static KindStream s_kinds[INDEX_KIND_COUNT];
static BodyLine s_line;
static LineParts s_parts;

FILE* open_html_file(void)
{
    snprintf(s_html_path, sizeof s_html_path, "%s%s", g_run.base_path, g_run.html_name);
    FILE* html = platform_create_text(s_html_path);
    if (html == NULL) {
        report("HTMLファイル %s が新規作成できません\n", s_html_path);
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
static int open_index_kinds(void)
{
    int present = 0;
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        const IndexKindInfo* info = &INDEX_KINDS[k];
        KindStream* stream = &s_kinds[k];
        stream->titles = NULL;
        stream->current = NULL;
        g_run.*info->present = false;
        if (text_reader_open(&stream->index, info->data_file) != 0)
            continue;
        stream->titles = fopen(info->title_file, "rb");
        if (stream->titles == NULL) {
            text_reader_close(&stream->index);
            continue;
        }
        stream->title_base = g_run.*info->title_base;
        g_run.*info->present = true;
        present++;
    }
    return present;
}

static void close_index_kinds(void)
{
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        KindStream* stream = &s_kinds[k];
        if (stream->titles == NULL)
            continue;
        text_reader_close(&stream->index);
        fclose(stream->titles);
        stream->titles = NULL;
        stream->current = NULL;
    }
}

static void read_next_entry(KindStream* stream)
{
    stream->current =
        read_index_entry(&stream->index, stream->titles, stream->title_base, &stream->buffer);
}

// True when the kind's current entry lies at the line.
static bool entry_at_line(const KindStream* stream, const BodyLine* line)
{
    return stream->current != NULL && compare_entry_position(stream->current, line) == 0;
}

// A leading indent tag with its whole argument. Cut off by the line end
// it is no indent; the conversion drops the cut tag.
static bool begins_indent(const char* text)
{
    if (strncmp(text, "<1F09>", 6) != 0)
        return false;
    for (int i = 6; i < 12; i++)
        if (text[i] == '\0')
            return false;
    return true;
}

static void copy_prefix(char* dest, const char* prefix)
{
    snprintf(dest, INDENT_PREFIX_SIZE, "%s", prefix);
}

// Splits the line into its indent, heading and rest and converts them.
static void analyse_line(const char* text, LineParts* parts)
{
    parts->has_indent = false;
    parts->line_indent = 0;
    parts->line_prefix[0] = '\0';
    parts->heading_prefix[0] = '\0';
    parts->heading_html[0] = '\0';
    parts->heading_length = 0;
    if (begins_indent(text)) {
        text = parse_indent(text, &parts->line_indent);
        parts->has_indent = true;
        copy_prefix(parts->line_prefix, indent_prefix(parts->line_indent));
    }
    if (strncmp(text, "<1F41>", 6) == 0) {
        // Without a usable heading, raw_heading is empty and the whole
        // text from "<1F41>" on comes back as the rest.
        text = split_heading(text, parts->raw_heading);
        if (begins_indent(text)) {
            int heading_indent;
            text = parse_indent(text, &heading_indent);
            copy_prefix(parts->heading_prefix, indent_prefix(heading_indent));
        }
        convert_body_markup(parts->heading_html, sizeof parts->heading_html, parts->raw_heading);
        parts->heading_length = strlen(parts->heading_html);
    }
    convert_body_markup(parts->rest_html, sizeof parts->rest_html, text);
    parts->rest_length = strlen(parts->rest_html);
    if (parts->heading_length > 0) {
        parts->display_heading = parts->heading_html;
        parts->display_length = parts->heading_length;
    } else {
        parts->display_heading = parts->rest_html;
        parts->display_length = parts->rest_length;
    }
}

// Reports and passes over the entries of every kind that lie before the
// line: they pointed at no line start.
static void report_unused_entries(const BodyLine* line)
{
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        KindStream* stream = &s_kinds[k];
        while (stream->current != NULL && compare_entry_position(stream->current, line) < 0) {
            const IndexEntry* entry = stream->current;
            report("使われない%sインデックスがあります\n", INDEX_KINDS[k].word);
            report("  本文位置=[%08lX:%04X], インデックス=[%08lX:%04X]%s\n",
                   (unsigned long)line->pos.block, (unsigned)line->pos.offset,
                   (unsigned long)entry->body_pos.block, (unsigned)entry->body_pos.offset,
                   entry->key);
            read_next_entry(stream);
        }
    }
}

static void write_key(FILE* html, const char* title, const char* type, const char* key)
{
    fprintf(html, "<key title=\"%s\" type=\"%s\">%s</key>\n", title, type, key);
}

// One key element for every entry at the line: kana, then hyoki (each
// with its AUTOKANA kana key), then alpha, each kind in file order.
static void write_keys(FILE* html, const BodyLine* line, const LineParts* parts)
{
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        KindStream* stream = &s_kinds[k];
        while (entry_at_line(stream, line)) {
            const IndexEntry* entry = stream->current;
            const char* title = entry->title[0] != '\0' ? entry->title : parts->display_heading;
            write_key(html, title, KEY_RULES[k].type, entry->key);
            if (KEY_RULES[k].auto_kana && g_run.auto_kana != 0 && is_all_kana(entry->key)) {
                write_key(html, title, KEY_RULES[INDEX_KANA].type, entry->key);
                g_run.kana_added = true;
            }
            read_next_entry(stream);
        }
    }
}

// "%s%s%s%s": line_prefix, heading_html, heading_prefix, rest_html.
static void write_line_text(FILE* html, const LineParts* parts)
{
    fputs(parts->line_prefix, html);
    fwrite(parts->heading_html, 1, parts->heading_length, html);
    fputs(parts->heading_prefix, html);
    fwrite(parts->rest_html, 1, parts->rest_length, html);
}

// A line that index entries point at: a term (or a paragraph break for an
// indented line or an over-long heading), its keys and its text.
static void write_entry_start(FILE* html, WriterState* state, const BodyLine* line,
                              LineParts* parts)
{
    if (state->paragraph_open) {
        fputs("\n</p>\n", html);
        state->paragraph_open = false;
    }
    bool indented = parts->has_indent && parts->line_indent > 0;
    bool opens_dt = !indented && parts->display_length <= TERM_HEADING_MAX;
    if (opens_dt) {
        if (state->first_entry)
            state->first_entry = false;
        else
            fputs("\n</p></dd>\n", html);
        fprintf(html, "<dt id=\"%08lX%04X\">%s</dt>\n", (unsigned long)line->pos.block,
                (unsigned)line->pos.offset, parts->display_heading);
    } else {
        fputs("\n</p>\n<p>\n", html);
    }
    write_keys(html, line, parts);
    if (opens_dt) {
        // The term shows the heading (or the whole text): the definition
        // starts with what follows the heading, or a space.
        fputs("<dd><p>\n", html);
        if (parts->heading_length > 0 && parts->rest_length > 0) {
            fputs(parts->heading_prefix, html);
            fwrite(parts->rest_html, 1, parts->rest_length, html);
        } else {
            fputs(" ", html);
        }
    } else {
        write_line_text(html, parts);
    }
    parts->line_prefix[0] = '\0';
    parts->heading_prefix[0] = '\0';
    state->break_due = true;
}

static void write_continuation(FILE* html, WriterState* state, const LineParts* parts)
{
    if (state->break_due)
        fputs("<br>\n", html);
    if (state->first_entry && !state->paragraph_open) {
        fputs("<p>\n", html);
        state->paragraph_open = true;
    }
    write_line_text(html, parts);
    state->break_due = true;
}

// One body line: skipped, a marker, an entry start or a continuation.
static void write_body_line(FILE* html, WriterState* state, const BodyLine* line)
{
    const char* text = line->text;
    if (line->pos.block == 0 || text[0] == '\0')
        return;
    if (line->cut)
        log_write("本文ファイル %s の行 [%08lX:%04X] は %d バイトを超えるため、超えた部分を捨てました\n",
                  BODY_FILE, (unsigned long)line->pos.block, (unsigned)line->pos.offset,
                  (int)BODY_LINE_MAX);

    bool start_marker = strcmp(text, "<1F02>") == 0;
    if (start_marker || strcmp(text, "<1F03>") == 0) {
        if (state->break_due)
            fputs("<br>\n", html);
        fputs(start_marker ? "&#x1F02;\n" : "&#x1F03;\n", html);
        if (start_marker)
            state->anchor_pending = true;
        state->break_due = false;
        return;
    }
    if (state->anchor_pending) {
        fprintf(html, "<a name=\"%08lX%04X\"></a>\n", (unsigned long)line->pos.block,
                (unsigned)line->pos.offset);
        state->anchor_pending = false;
    }

    analyse_line(text, &s_parts);
    report_unused_entries(line);
    bool starts_entry = false;
    for (int k = 0; k < INDEX_KIND_COUNT && !starts_entry; k++)
        starts_entry = entry_at_line(&s_kinds[k], line);
    if (starts_entry)
        write_entry_start(html, state, line, &s_parts);
    else
        write_continuation(html, state, &s_parts);
}

int write_html(void)
{
    FILE* html = open_html_file();
    if (html == NULL)
        return -1;

    // On the failures before the body pass the file keeps its header only.
    TextReader body;
    if (text_reader_open(&body, BODY_FILE) != 0) {
        report("本文ファイル %s がオープンできません\n", BODY_FILE);
        fclose(html);
        return -1;
    }
    if (open_index_kinds() == 0) {
        report("かな/表記/英字いずれのインデックス/見出しもありません\n");
        report("HTMLファイルの生成を中止します\n");
        text_reader_close(&body);
        fclose(html);
        return -1;
    }

    report("HTMLファイルを生成しています...\n");
    g_run.kana_added = false;
    WriterState state = {true, false, false, false};
    for (int k = 0; k < INDEX_KIND_COUNT; k++)
        if (s_kinds[k].titles != NULL)
            read_next_entry(&s_kinds[k]);

    while (read_body_line(&body, &s_line) != NULL) {
        text_reader_show_progress(&body);
        write_body_line(html, &state, &s_line);
    }

    // The last definition stays open, as does a lead-in paragraph.
    fputs("\n", html);
    close_index_kinds();
    text_reader_close(&body);
    if (close_html_file(html) != 0) {
        report("HTMLファイル %s の書き込みに失敗しました\n", s_html_path);
        return -1;
    }
    report("HTMLファイルの生成が終了しました\n");
    return 0;
}
