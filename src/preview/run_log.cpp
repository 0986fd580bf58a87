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

// The kind whose word starts text at its first byte, or -1.
static int kind_at(const char* text)
{
    for (int k = 0; k < 3; k++)
        if (sjis_starts_with(text, KIND_WORDS[k]))
            return k;
    return -1;
}

// Leaves log_found alone, as that is about the file and not about one run.
static void forget_run(Preview* preview)
{
    preview->last_run_failed = false;
    memset(&preview->unused_index_entries, 0, sizeof preview->unused_index_entries);
    memset(preview->unused_by_kind, 0, sizeof preview->unused_by_kind);
    memset(&preview->invalid_lines, 0, sizeof preview->invalid_lines);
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
    // A log that cannot be opened is no error: log_found is not set, and the report says so.
    if (text_reader_open(&reader, path) != 0)
        return;
    preview->log_found = true;
    char line[LOG_LINE_SIZE];
    int step_kind = -1;      // the kind whose step ran last
    Example* pending = NULL;  // an unused entry waiting for its detail line
    int length;
    while ((length = text_reader_read_line(&reader, line, sizeof line)) >= 0) {
        line[strcspn(line, "\n")] = '\0';
        if (pending != NULL && sjis_starts_with(line, UNUSED_DETAIL))
            read_unused_detail(line, pending);
        // Cleared on every line, so a detail line counts only directly after its message.
        pending = NULL;
        int kind = kind_at(line);
        if (kind >= 0 && (strstr(line, "インデックスデータを変換") != NULL ||
                          strstr(line, "見出し") != NULL))
            step_kind = kind;

        if (sjis_starts_with(line, START_LINE)) {
            forget_run(preview);
        } else if (sjis_starts_with(line, FAILED_LINE)) {
            preview->last_run_failed = true;
        } else if ((kind = unused_kind(line)) >= 0) {
            // Counted before a case is asked for, so entries beyond the kept examples are in the
            // totals by kind too.
            preview->unused_by_kind[kind]++;
            pending = add_case(&preview->unused_index_entries);
            if (pending != NULL)
                snprintf(pending->kind, sizeof pending->kind, "%s", KIND_NAMES[kind]);
        } else if (sjis_starts_with(line, INVALID_INDEX) || sjis_starts_with(line, INVALID_HEADING)) {
            bool index = sjis_starts_with(line, INVALID_INDEX);
            Example* example = add_case(&preview->invalid_lines);
            if (example == NULL)
                continue;
            // The message does not name its kind, so it is taken from the last step seen: after a
            // kana step an invalid index line becomes "kana index", and before any step "unknown
            // index".
            snprintf(example->kind, sizeof example->kind, "%s %s",
                     step_kind >= 0 ? KIND_NAMES[step_kind] : "unknown", index ? "index" : "heading");
            const char* text = line + strlen(index ? INVALID_INDEX : INVALID_HEADING);
            plain_text(text, strlen(text), example->what, sizeof example->what);
        }
    }
    text_reader_close(&reader);
}
