// Step 6: for kana, hyoki and alpha in turn, the index half (index dump
// -> work file fkindex.tmp -> outside sort -> index data file fkindex.dat)
// and the title half (heading dump fktitle.txt -> title data file
// fktitle.dat). The sort runs through the shell as
//
//   'SORTPROGRAM' fkindex.tmp > fkindex.dat
//
// A kind whose dump is absent leaves no data file of an earlier run.
#include <cstdio>

#include "dictbake.h"
#include "index/index.h"
#include "io/text_reader.h"
#include "platform/platform.h"
#include "run/messages.h"

// Room for the sort command line and its NUL.
enum { COMMAND_LINE_SIZE = 1024 };

// The kana form has no 作業.
static const char* const TITLE_PROGRESS[INDEX_KIND_COUNT] = {
    "かな見出しデータを生成しています...",
    "表記見出し作業データを生成しています...",
    "英字見出し作業データを生成しています...",
};

static bool file_exists(const char* path)
{
    bool is_dir;
    return platform_file_status(path, &is_dir) == 0;
}

// Sorts the work file into the index data file. -1 when the command line
// would not fit, the shell cannot run it, it does not exit with 0, or the
// data file does not have the size of the work file: a sorted file holds
// exactly the lines of its work file, and a sort that was ended halfway
// may still exit with 0.
static int sort_work_file(const IndexKindInfo* kind)
{
    char program[COMMAND_LINE_SIZE];
    char command[COMMAND_LINE_SIZE];
    if (platform_quote_program(g_run.sort_cmd, program, sizeof program) < 0)
        return -1;
    int length = snprintf(command, sizeof command, "%s %s > %s", program, kind->work_file,
                          kind->data_file);
    if (length < 0 || length >= (int)sizeof command)
        return -1;
    if (platform_run_shell(command) != 0)
        return -1;
    long long sorted = platform_file_size(kind->data_file);
    return sorted >= 0 && sorted == platform_file_size(kind->work_file) ? 0 : -1;
}

static int prepare_index_data(const IndexKindInfo* kind)
{
    if (!file_exists(kind->index_dump)) {
        platform_remove_file(kind->data_file);
        return 0;
    }
    TextReader dump;
    if (text_reader_open(&dump, kind->index_dump) != 0) {
        report("%sインデックスファイル %s がオープンできません\n", kind->word, kind->index_dump);
        return -1;
    }
    FILE* work = platform_create_text(kind->work_file);
    if (work == NULL) {
        report("%sインデックス作業ファイル %s が新規作成できません\n", kind->word, kind->work_file);
        text_reader_close(&dump);
        return -1;
    }

    report("%sインデックスデータを変換しています...", kind->word);
    int converted = convert_index_dump(&dump, work);
    bool unreadable = dump.failed;
    text_reader_close(&dump);
    int closed = platform_close_checked(work);
    if (unreadable) {
        report("%sインデックスファイル %s の読み込みに失敗しました\n", kind->word,
               kind->index_dump);
        return -1;
    }
    if (converted != 0) {
        report("%sインデックスデータの変換に失敗しました\n", kind->word);
        return -1;
    }
    if (closed != 0) {
        report("%sインデックス作業ファイル %s の書き込みに失敗しました\n", kind->word,
               kind->work_file);
        return -1;
    }
    report(" 終了しました\n");

    // A failed sort keeps the work file for a look.
    report("%sインデックスデータをソートしています...", kind->word);
    if (sort_work_file(kind) != 0) {
        report("%sインデックスデータのソートに失敗しました\n", kind->word);
        return -1;
    }
    platform_remove_file(kind->work_file);
    report(" 終了しました\n");
    return 0;
}

static int prepare_title_data(IndexKind k)
{
    const IndexKindInfo* kind = &INDEX_KINDS[k];
    if (!file_exists(kind->title_dump)) {
        platform_remove_file(kind->title_file);
        return 0;
    }
    TextReader dump;
    if (text_reader_open(&dump, kind->title_dump) != 0) {
        report("%s見出しファイル %s がオープンできません\n", kind->word, kind->title_dump);
        return -1;
    }
    FILE* title = platform_create_binary(kind->title_file);
    if (title == NULL) {
        report("%s見出しデータファイル %s が新規作成できません\n", kind->word, kind->title_file);
        text_reader_close(&dump);
        return -1;
    }

    report("%s", TITLE_PROGRESS[k]);
    uint32_t base = 0;
    int built = build_title_file(&dump, title, &base);
    bool unreadable = dump.failed;
    text_reader_close(&dump);
    int closed = platform_close_checked(title);
    if (unreadable) {
        report("%s見出しファイル %s の読み込みに失敗しました\n", kind->word, kind->title_dump);
        return -1;
    }
    if (built != 0 || closed != 0) {
        report("%s見出しデータの生成に失敗しました\n", kind->word);
        return -1;
    }
    g_run.*(kind->title_base) = base;
    report(" 終了しました\n");
    return 0;
}

int prepare_indexes(void)
{
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        if (prepare_index_data(&INDEX_KINDS[k]) != 0)
            return -1;
        if (prepare_title_data((IndexKind)k) != 0)
            return -1;
    }
    return 0;
}
