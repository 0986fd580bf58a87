// The last run of dictbake.log; see run_log.h.
#include "preview/run_log.h"

#include <cstring>

#include "io/text_reader.h"
#include "preview/book_html.h"
#include "sjis/sjis.h"

// Reads dictbake.log line by line and leaves in the Preview what the last run reported: whether it
// failed, its unused index entries and its invalid lines. A start line clears what earlier runs
// left, so only the lines after the last one count. Two things carry over from line to line: the
// kind of the step that ran last, which names the kind of an invalid line, and the unused entry
// whose positions are expected on the very next line.
enum { LOG_LINE_SIZE = 4096 };

// The words of the three kinds in the messages, and their names in the
// report.
static const char* const KIND_WORDS[3] = {"かな", "表記", "英字"};
// Runs parallel to KIND_WORDS, and the same index is used for unused_by_kind, whose slots the
// report prints as kana, hyoki and alpha.
static const char* const KIND_NAMES[3] = {"kana", "hyoki", "alpha"};

static const char START_LINE[] = "開始時刻: ";
static const char FAILED_LINE[] = "変換処理に失敗しました";
static const char INVALID_INDEX[] = "不正なインデックス行: ";
static const char INVALID_HEADING[] = "不正な見出し行: ";
static const char UNUSED_END[] = "インデックスがあります";
static const char UNUSED_DETAIL[] = "  本文位置=[";
static const char LINE_AT[] = " の行 [";
static const char CUT_END[] = "超えた部分を捨てました";
static const char NO_TERM_END[] = "項目を立てずに前の項目に続けました";

// What a cut message says was cut, by the words after its position.
static const struct {
    const char* words;
    const char* what;
} CUT_PARTS[] = {
    {"は変換すると ", "converted line"},
    {"の見出しは変換すると ", "converted heading"},
    {"のリンク文字列は ", "link text"},
    {"のキーは ", "key"},
    {"の見出しは ", "heading"},
    {"は ", "line"},  // the read cut of a body line
};

// The kind whose word starts text at its first byte, or -1.
static int kind_at(const char* text)
{
    for (int k = 0; k < 3; k++)
        if (sjis_starts_with(text, KIND_WORDS[k]))
            return k;
    return -1;
}

static void forget_run(Preview* preview)
{
    preview->last_run_failed = false;
    memset(&preview->unused_index_entries, 0, sizeof preview->unused_index_entries);
    memset(preview->unused_by_kind, 0, sizeof preview->unused_by_kind);
    memset(&preview->invalid_lines, 0, sizeof preview->invalid_lines);
    memset(&preview->cut_lines, 0, sizeof preview->cut_lines);
    memset(&preview->entries_without_term, 0, sizeof preview->entries_without_term);
}

// True when line ends with end.
static bool ends_with(const char* line, const char* end)
{
    size_t length = strlen(line);
    size_t end_length = strlen(end);
    return length >= end_length && memcmp(line + length - end_length, end, end_length) == 0;
}

// A line of dictbake about one line of a file: "FILE NAME の行 [POSITION] WORDS...".
// The name, the position and where the words start; false for another line.
struct LineMessage {
    char file[32];
    char position[32];
    const char* words;
};

static bool read_line_message(const char* line, LineMessage* message)
{
    const char* at = strstr(line, LINE_AT);
    if (at == NULL)
        return false;
    const char* name = at;
    while (name > line && name[-1] != ' ')
        name--;
    const char* position = at + strlen(LINE_AT);
    const char* close = strchr(position, ']');
    if (name == line || close == NULL || close[1] != ' ')
        return false;
    snprintf(message->file, sizeof message->file, "%.*s", (int)(at - name), name);
    snprintf(message->position, sizeof message->position, "%.*s", (int)(close - position), position);
    message->words = close + 2;
    return true;
}

// A cut line: counted once for its file and position, the parts cut
// gathered in its case. last: the file and position of the cut before.
static void note_cut(Preview* preview, const char* line, const LineMessage* message, char* last,
                     size_t last_size)
{
    const char* what = "";
    for (const auto& part : CUT_PARTS) {
        if (sjis_starts_with(message->words, part.words)) {
            what = part.what;
            break;
        }
    }
    int kind = kind_at(line);
    char part[64];
    snprintf(part, sizeof part, "%s%s%s", kind >= 0 ? KIND_NAMES[kind] : "", kind >= 0 ? " " : "",
             what);
    char key[96];
    snprintf(key, sizeof key, "%s %s", message->file, message->position);
    Finding* cuts = &preview->cut_lines;
    if (strcmp(key, last) == 0) {
        // Another part of the same line.
        if (cuts->count <= cuts->kept && cuts->kept > 0) {
            Example* example = &cuts->items[cuts->kept - 1];
            size_t used = strlen(example->what);
            snprintf(example->what + used, sizeof example->what - used, ", %s", part);
        }
        return;
    }
    snprintf(last, last_size, "%s", key);
    Example* example = add_case(cuts);
    if (example == NULL)
        return;
    snprintf(example->to, sizeof example->to, "%s", message->file);
    snprintf(example->at, sizeof example->at, "%s", message->position);
    snprintf(example->what, sizeof example->what, "%s", part);
}

// "使われないかなインデックスがあります": the kind, or -1.
static int unused_kind(const char* line)
{
    static const char UNUSED_START[] = "使われない";
    if (!sjis_starts_with(line, UNUSED_START))
        return -1;
    const char* rest = line + strlen(UNUSED_START);
    int kind = kind_at(rest);
    if (kind < 0 || !sjis_starts_with(rest + strlen(KIND_WORDS[kind]), UNUSED_END))
        return -1;
    return kind;
}

// "  本文位置=[%08lX:%04X], インデックス=[%08lX:%04X]%s": both positions
// and the key, into the example.
static void read_unused_detail(const char* line, Example* example)
{
    const char* body = line + strlen(UNUSED_DETAIL);
    // The key comes last and may contain brackets itself, so the search goes from the left: the
    // first two pairs are the positions. For [00000002:0012] the 13 characters between the
    // brackets are copied. A line that breaks off early leaves the remaining fields as they were.
    const char* close = strchr(body, ']');
    if (close == NULL)
        return;
    snprintf(example->at, sizeof example->at, "%.*s", (int)(close - body), body);
    const char* index = strchr(close, '[');
    const char* index_close = index != NULL ? strchr(index, ']') : NULL;
    if (index_close == NULL)
        return;
    snprintf(example->to, sizeof example->to, "%.*s", (int)(index_close - index - 1), index + 1);
    plain_text(index_close + 1, strcspn(index_close + 1, "\n"), example->what,
               sizeof example->what);
}

void read_run_log(Preview* preview, const char* path)
{
    TextReader reader;
    if (text_reader_open(&reader, path) != 0)
        return;
    preview->log_found = true;
    char line[LOG_LINE_SIZE];
    int step_kind = -1;      // the kind whose step ran last
    Example* pending = NULL;  // an unused entry waiting for its detail line
    char last_cut[96] = "";   // the file and position of the last cut line
    int length;
    while ((length = text_reader_read_line(&reader, line, sizeof line)) >= 0) {
        line[strcspn(line, "\n")] = '\0';
        if (pending != NULL && sjis_starts_with(line, UNUSED_DETAIL))
            read_unused_detail(line, pending);
        pending = NULL;
        int kind = kind_at(line);
        if (kind >= 0 && (strstr(line, "インデックスデータを変換") != NULL ||
                          strstr(line, "見出し") != NULL))
            step_kind = kind;

        LineMessage message;
        if (sjis_starts_with(line, START_LINE)) {
            forget_run(preview);
            last_cut[0] = '\0';
        } else if (ends_with(line, CUT_END) && read_line_message(line, &message)) {
            note_cut(preview, line, &message, last_cut, sizeof last_cut);
        } else if (ends_with(line, NO_TERM_END) && read_line_message(line, &message)) {
            Example* example = add_case(&preview->entries_without_term);
            if (example != NULL)
                snprintf(example->at, sizeof example->at, "%s", message.position);
        } else if (sjis_starts_with(line, FAILED_LINE)) {
            preview->last_run_failed = true;
        } else if ((kind = unused_kind(line)) >= 0) {
            preview->unused_by_kind[kind]++;
            pending = add_case(&preview->unused_index_entries);
            if (pending != NULL)
                snprintf(pending->kind, sizeof pending->kind, "%s", KIND_NAMES[kind]);
        } else if (sjis_starts_with(line, INVALID_INDEX) || sjis_starts_with(line, INVALID_HEADING)) {
            bool index = sjis_starts_with(line, INVALID_INDEX);
            Example* example = add_case(&preview->invalid_lines);
            if (example == NULL)
                continue;
            snprintf(example->kind, sizeof example->kind, "%s %s",
                     step_kind >= 0 ? KIND_NAMES[step_kind] : "unknown", index ? "index" : "heading");
            const char* text = line + strlen(index ? INVALID_INDEX : INVALID_HEADING);
            plain_text(text, strlen(text), example->what, sizeof example->what);
        }
    }
    // Read in part, the log's findings are no findings.
    preview->log_unreadable = reader.failed;
    text_reader_close(&reader);
}
