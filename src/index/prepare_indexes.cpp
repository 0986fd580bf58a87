// Step 6: for kana, hyoki and alpha in turn, the index half (index dump
// -> work file fkindex.tmp -> outside sort -> index data file fkindex.dat)
// and the title half (heading dump fktitle.txt -> title data file
// fktitle.dat). The sort runs through the shell as
//
//   'SORTPROGRAM' fkindex.tmp > fkindex.dat
//
// A kind whose dump is absent leaves no data file of an earlier run.
//
// Order of work. In turn, each kind is converted, sorted and given its
// title data file before the next kind starts. With at least
// OVERLAP_MIN_CPUS processors allowed, a sort is started and the step goes
// on while it runs: the title data file of its kind and the next kinds'
// conversions and sorts are work done ahead of it. The sorts are checked
// in their order once the step's own work is done (or earlier, when the
// next piece of work cannot be done ahead). What a user sees stays that of
// the order in turn:
// - messages of work ahead are held (messages_hold) and given after the
//   outcome of the sort they went ahead of;
// - a file that work ahead replaces or removes is first moved aside to
//   NAME.old; once the sorts before the work have succeeded the old file
//   is removed (or put back when the work did not write the file after
//   all), and when one of them fails, everything done ahead of it is
//   undone: the later sorts are waited for, the files written ahead are
//   removed and the old ones put back;
// - a failure of work ahead is reported when its turn comes, after the
//   sorts before it have succeeded; nothing after it is started;
// - work whose messages overflow the hold, or whose old file cannot be
//   moved aside (a directory, a file the program could not write, or a
//   system that refuses the rename), is done in its turn instead.
// While a sort's progress line is open on the console, the progress shows
// its seconds.
#include <cstdio>

#include "dictbake.h"
#include "index/index.h"
#include "platform/platform.h"
#include "platform/text_reader.h"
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

enum { OVERLAP_MIN_CPUS = 3, ASIDE_MAX = 3 * INDEX_KIND_COUNT, ASIDE_NAME_SIZE = 32 };
enum { SORT_WAIT_STEP_MS = 100 };

static const char ASIDE_SUFFIX[] = ".old";

// A sort started and not yet checked. mark: the bytes held before its
// outcome message (its progress line is the last message before it).
struct RunningSort {
    const IndexKindInfo* kind;
    PlatformCommand command;
    bool started;  // false: it could not be started, a failure
    size_t mark;
};

// A file that work ahead writes or removes, its old one moved aside.
// sort: the sort whose check settles it; own: the file is that sort's
// output (settled whatever its outcome), else work done ahead of it.
struct AsideFile {
    const char* name;
    bool removal;  // the work removes the file, else it writes it
    bool had_old;  // the old file is at NAME.old
    int sort;
    bool own;
};

// The step's order of work: sorts[checked..started) run.
struct IndexOrder {
    bool overlap;
    RunningSort sorts[INDEX_KIND_COUNT];
    int started;
    int checked;
    AsideFile aside[ASIDE_MAX];
    int aside_count;
};

static int s_overlap_mode = -1;

void prepare_indexes_set_overlap(int mode)
{
    s_overlap_mode = mode;
}

static bool sorts_running(const IndexOrder* order)
{
    return order->checked < order->started;
}

static void aside_name(const char* name, char* out)
{
    snprintf(out, ASIDE_NAME_SIZE, "%s%s", name, ASIDE_SUFFIX);
}

// Moves the old file of name aside before work ahead writes or removes it.
// -1 when that cannot be undone: the name is not a plain file (a
// directory, a link, a device), a file the program could not write, or
// the rename fails; nothing is changed then.
static int set_aside(IndexOrder* order, const char* name, bool removal, bool own)
{
    AsideFile* file = &order->aside[order->aside_count];
    *file = AsideFile{name, removal, false, order->started - 1, own};
    bool is_dir = false;
    if (platform_file_status(name, &is_dir) == 0 || platform_is_plain_file(name)) {
        if (!platform_is_plain_file(name))
            return -1;
        FILE* probe = fopen(name, "r+b");
        if (probe == NULL)
            return -1;
        fclose(probe);
        char old[ASIDE_NAME_SIZE];
        aside_name(name, old);
        if (platform_rename_file(name, old) != 0)
            return -1;
        file->had_old = true;
    }
    order->aside_count++;
    return 0;
}

// The work is in its turn after all: the old file is gone, or back when
// the work did not write it.
static void settle_aside(const AsideFile* file)
{
    if (!file->had_old)
        return;
    char old[ASIDE_NAME_SIZE];
    aside_name(file->name, old);
    if (!file->removal && !file_exists(file->name))
        platform_rename_file(old, file->name);
    else
        platform_remove_file(old);
}

// The work is undone: what it wrote is removed, the old file put back.
static void undo_aside(const AsideFile* file)
{
    platform_remove_file(file->name);
    if (!file->had_old)
        return;
    char old[ASIDE_NAME_SIZE];
    aside_name(file->name, old);
    platform_rename_file(old, file->name);
}

// Settles or undoes the files from index from on, and forgets them.
static void end_aside_from(IndexOrder* order, int from, bool settle)
{
    for (int i = order->aside_count - 1; i >= from; i--) {
        if (settle)
            settle_aside(&order->aside[i]);
        else
            undo_aside(&order->aside[i]);
    }
    order->aside_count = from;
}

// Settles the files whose fate the check of sort s decides: all of them
// when it succeeded, its own output when it failed. Keeps the others in
// order.
static void settle_checked(IndexOrder* order, int s, bool succeeded)
{
    int kept = 0;
    for (int i = 0; i < order->aside_count; i++) {
        AsideFile* file = &order->aside[i];
        if (file->sort == s && (succeeded || file->own))
            settle_aside(file);
        else
            order->aside[kept++] = *file;
    }
    order->aside_count = kept;
}

// Starts sorting the work file into the index data file. -1 when the
// command line would not fit or the shell cannot run it.
static int start_sort(const IndexKindInfo* kind, PlatformCommand* command)
{
    char program[COMMAND_LINE_SIZE];
    char line[COMMAND_LINE_SIZE];
    if (platform_quote_program(g_run.sort_cmd, program, sizeof program) < 0)
        return -1;
    int length = snprintf(line, sizeof line, "%s %s > %s", program, kind->work_file,
                          kind->data_file);
    if (length < 0 || length >= (int)sizeof line)
        return -1;
    return platform_shell_start(line, command);
}

// Waits for a started sort, the progress showing its seconds. 0, or -1
// when it did not exit with 0 or the data file does not have the size of
// the work file: a sorted file holds exactly the lines of its work file,
// and a sort that was ended halfway may still exit with 0.
static int finish_sort(RunningSort* sort)
{
    if (!sort->started)
        return -1;
    platform_progress_clock_start(sort->command.started_ms);
    int status = -1;
    while (platform_shell_wait(&sort->command, SORT_WAIT_STEP_MS, &status) == 0)
        platform_progress_tick();
    if (status != 0)
        return -1;
    long long sorted = platform_file_size(sort->kind->data_file);
    return sorted >= 0 && sorted == platform_file_size(sort->kind->work_file) ? 0 : -1;
}

// After a failure: the sorts started after it are waited for, and what
// was done ahead of it is undone.
static void undo_ahead(IndexOrder* order)
{
    for (int s = order->checked; s < order->started; s++) {
        if (order->sorts[s].started) {
            int status;
            platform_shell_wait(&order->sorts[s].command, -1, &status);
        }
    }
    order->checked = order->started;
    end_aside_from(order, 0, false);
    messages_drop(0);
    messages_hold(false);
    platform_progress_clock_stop();
}

// Checks the oldest running sort and gives its outcome, then the held
// messages up to the next running sort's outcome. A failed sort keeps
// its work file for a look; what was done ahead of it is undone.
static int check_next_sort(IndexOrder* order)
{
    int s = order->checked;
    RunningSort* sort = &order->sorts[s];
    int result = finish_sort(sort);
    messages_hold(false);
    if (result != 0) {
        report("%sインデックスデータのソートに失敗しました\n", sort->kind->word);
        settle_checked(order, s, false);
        order->checked++;
        undo_ahead(order);
        return -1;
    }
    platform_remove_file(sort->kind->work_file);
    report(" 終了しました\n");
    settle_checked(order, s, true);
    order->checked++;
    if (!sorts_running(order)) {
        messages_give(messages_held());
        platform_progress_clock_stop();
        return 0;
    }
    RunningSort* next = &order->sorts[order->checked];
    size_t mark = next->mark;
    messages_give(mark);
    for (int later = order->checked; later < order->started; later++)
        order->sorts[later].mark -= mark;
    platform_progress_clock_start(next->command.started_ms);
    messages_hold(true);
    return 0;
}

// Checks every running sort in order: 0, or -1 after the first failure.
static int check_sorts(IndexOrder* order)
{
    while (sorts_running(order)) {
        if (check_next_sort(order) != 0)
            return -1;
    }
    return 0;
}

// Converts the index dump into the work file. The work file of a failed
// conversion is kept.
static int convert_index(const IndexKindInfo* kind)
{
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
    return 0;
}

// Reports the sort's progress line and starts it. Without overlap, or
// when the progress line does not fit the hold, it is checked at once.
static int sort_index(IndexOrder* order, const IndexKindInfo* kind)
{
    int first_aside = order->aside_count;
    size_t mark = messages_held();
    bool ahead = sorts_running(order);
    if (ahead && set_aside(order, kind->data_file, false, true) != 0) {
        if (check_sorts(order) != 0)
            return -1;
        ahead = false;
    }
    report("%sインデックスデータをソートしています...", kind->word);
    if (ahead && messages_hold_full()) {
        messages_drop(mark);
        end_aside_from(order, first_aside, false);
        if (check_sorts(order) != 0)
            return -1;
        report("%sインデックスデータをソートしています...", kind->word);
    }
    RunningSort* sort = &order->sorts[order->started];
    sort->kind = kind;
    sort->started = start_sort(kind, &sort->command) == 0;
    sort->mark = messages_held();
    if (order->aside_count > first_aside)
        order->aside[first_aside].sort = order->started;
    order->started++;
    if (!order->overlap)
        return check_sorts(order);
    if (order->started - order->checked == 1) {
        platform_progress_clock_start(sort->started ? sort->command.started_ms
                                                    : platform_clock_ms());
        messages_hold(true);
    }
    return 0;
}

static int prepare_title_data(IndexKind k)
{
    const IndexKindInfo* kind = &INDEX_KINDS[k];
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

// A piece of the step's work: the conversion of a kind's index dump, or
// its title data file. Each writes one file from one dump, or removes
// that file when the dump is absent.
enum Piece { PIECE_INDEX, PIECE_TITLE };

static int do_piece(Piece piece, IndexKind k, bool present)
{
    const IndexKindInfo* kind = &INDEX_KINDS[k];
    if (piece == PIECE_INDEX) {
        if (!present)
            platform_remove_file(kind->data_file);
        return present ? convert_index(kind) : 0;
    }
    if (!present)
        platform_remove_file(kind->title_file);
    return present ? prepare_title_data(k) : 0;
}

// Runs a piece in its turn or ahead of the running sorts. A piece done
// ahead whose messages overflow the hold is undone and done again in its
// turn; a failure ahead is reported once the sorts before it succeeded.
static int run_piece(IndexOrder* order, Piece piece, IndexKind k)
{
    const IndexKindInfo* kind = &INDEX_KINDS[k];
    const char* dump = piece == PIECE_INDEX ? kind->index_dump : kind->title_dump;
    bool present = file_exists(dump);
    // An absent dump removes the data file, a present one writes a file.
    const char* file = piece == PIECE_TITLE ? kind->title_file
                       : present            ? kind->work_file
                                            : kind->data_file;
    if (sorts_running(order)) {
        int first_aside = order->aside_count;
        size_t mark = messages_held();
        if (set_aside(order, file, !present, false) == 0) {
            int result = do_piece(piece, k, present);
            if (!messages_hold_full()) {
                if (result != 0)
                    check_sorts(order);
                return result;
            }
            messages_drop(mark);
            end_aside_from(order, first_aside, false);
        }
        if (check_sorts(order) != 0)
            return -1;
    }
    return do_piece(piece, k, present);
}

int prepare_indexes(void)
{
    IndexOrder order;
    order.overlap = s_overlap_mode >= 0 ? s_overlap_mode == 1
                                        : platform_allowed_cpus() >= OVERLAP_MIN_CPUS;
    order.started = 0;
    order.checked = 0;
    order.aside_count = 0;
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        const IndexKindInfo* kind = &INDEX_KINDS[k];
        bool sorted = file_exists(kind->index_dump);
        if (run_piece(&order, PIECE_INDEX, (IndexKind)k) != 0)
            return -1;
        if (sorted && sort_index(&order, kind) != 0)
            return -1;
        if (run_piece(&order, PIECE_TITLE, (IndexKind)k) != 0)
            return -1;
    }
    return check_sorts(&order);
}
