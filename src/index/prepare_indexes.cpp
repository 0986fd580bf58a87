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
// title data file before the next kind starts. With the overlap of the
// run's budget (two processors or more), a sort is started as soon as its
// work file is complete and the step goes on while it runs: first the
// next kinds' conversions and sorts, then the three title data files, so
// that all three sorts run as early as they can; the sorts are checked in
// the order in turn, and the step ends once all have ended. What a user
// sees stays that of the order in turn:
// - messages of work done ahead are held (messages_hold), each under its
//   place in the order in turn, and given out when that place's turn
//   comes: after the outcome of every sort before it;
// - a file that work ahead replaces or removes is first moved aside to
//   NAME.dictbake-aside, a name no user picks; once the work's turn has
//   come the old file is removed (or
//   put back when the work did not write the file after all), and when
//   something before it fails, everything done ahead of the failure is
//   undone: the running sorts are waited for, the files written ahead
//   are removed and the old ones put back;
// - a failure of work done ahead is reported when its turn comes, after
//   everything before it has succeeded; no later work is started;
// - work whose messages overflow the hold, or whose old file cannot be
//   moved aside (a directory, a link, a file the program could not write,
//   or a system that refuses the rename), is done in its turn instead.
// With the budget's work beside (four processors), the alpha conversion
// (the largest dump) runs on a worker of its own from the start, beside
// the kana and hyoki conversions and sorts, so that its sort starts
// earlier; it holds its messages under its place as any work ahead, and
// is waited for before its sort, or before anything done ahead is undone.
// While a sort's progress line is open on the console, the progress shows
// its seconds. The old files set aside are removed on a worker once the
// step is over (the system frees their pages, tens of ms each), and the
// run waits for it before it ends (prepare_indexes_finish). The old HTML
// file, which the next step makes anew, is set aside in the same way
// while the step waits for its sorts, in either order of work: once the
// step has succeeded it goes to the worker (truncating it would free its
// pages on the run's own thread), and a failure puts it back. Files set
// aside by a run that was killed are removed when the step starts, in
// either order of work; no other file of the directory is touched.
#include <cstdio>

#include "dictbake.h"
#include "index/dump_pass.h"
#include "index/index.h"
#include "io/text_reader.h"
#include "platform/platform.h"
#include "messages/messages.h"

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

enum { SORT_WAIT_STEP_MS = 100 };

// The places of the step's work in the order in turn: for each kind its
// conversion, its sort and its title data file. A place's messages are
// held under its number while it is done ahead of its turn.
enum { PLACES_PER_KIND = 3, PLACE_COUNT = PLACES_PER_KIND * INDEX_KIND_COUNT };
enum Work { WORK_INDEX, WORK_SORT, WORK_TITLE };
enum PlaceState { PLACE_NOT_DONE, PLACE_SORTING, PLACE_DONE, PLACE_FAILED };

// With overlap, the conversions and sorts come first, the title data
// files after them, so that every sort starts as early as it can.
static const int OVERLAP_PLAN[PLACE_COUNT] = {0, 1, 3, 4, 6, 7, 2, 5, 8};

// The place converted beside the step's own work.
enum { SIDE_PLACE = INDEX_ALPHA * PLACES_PER_KIND + WORK_INDEX };

// The HTML step after this one, whose old file is set aside here.
enum { HTML_PLACE = PLACE_COUNT, HTML_PATH_SIZE = 2 * SETTING_TEXT_SIZE };

static const char ASIDE_SUFFIX[] = ".dictbake-aside";
enum { ASIDE_MAX = PLACE_COUNT + 1, ASIDE_NAME_SIZE = HTML_PATH_SIZE + sizeof ASIDE_SUFFIX };

// A file that work done ahead writes or removes, its old one moved aside;
// place: the work's place.
struct AsideFile {
    const char* name;
    bool removal;  // the work removes the file, else it writes it
    bool had_old;  // the old file is at its aside name
    int place;
};

static_assert((int)ASIDE_MAX <= (int)INDEX_CLEANUP_MAX && (int)ASIDE_NAME_SIZE <= (int)INDEX_CLEANUP_NAME_SIZE,
              "the cleanup takes every aside name");

// The step's order of work. turn: the first place not yet done and given
// out; every place before it succeeded.
struct IndexOrder {
    bool index_present[INDEX_KIND_COUNT];
    bool title_present[INDEX_KIND_COUNT];
    PlaceState state[PLACE_COUNT];
    PlatformCommand sorts[INDEX_KIND_COUNT];
    bool sort_started[INDEX_KIND_COUNT];
    int turn;
    AsideFile aside[ASIDE_MAX];
    int aside_count;
    PlatformWorker side;  // converts SIDE_PLACE while side_running
    bool side_running;
    int side_result;
    IndexCleanup* removal;  // takes the old files of settled work
    char html_path[HTML_PATH_SIZE];
};

static_assert((int)PLACE_COUNT <= (int)MESSAGE_HOLD_SLOTS, "every place holds under a slot of its own");

static void aside_name(const char* name, char* out)
{
    snprintf(out, ASIDE_NAME_SIZE, "%s%s", name, ASIDE_SUFFIX);
}

// Removes the aside names of every file the step writes: what a killed
// run set aside and could not settle. Asides are only made while the
// step runs, so none of these is a file of this run.
static void remove_left_asides(void)
{
    char old[ASIDE_NAME_SIZE];
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        const IndexKindInfo* kind = &INDEX_KINDS[k];
        const char* files[] = {kind->work_file, kind->data_file, kind->title_file};
        for (const char* file : files) {
            aside_name(file, old);
            platform_remove_file(old);
        }
    }
    char html[HTML_PATH_SIZE];
    if (g_run.html_name[0] != '\0' && run_output_path(g_run.html_name, html, sizeof html) == 0) {
        aside_name(html, old);
        platform_remove_file(old);
    }
}

// Moves the old file of name aside before work ahead writes or removes it.
// -1 when that cannot be undone: the name is not a plain file (a
// directory, a link, a device), a file the program could not write, or
// the rename fails; nothing is changed then.
static int set_aside(IndexOrder* order, const char* name, bool removal, int place)
{
    AsideFile* file = &order->aside[order->aside_count];
    *file = AsideFile{name, removal, false, place};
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

static void remove_old_files(void* arg)
{
    IndexCleanup* removal = (IndexCleanup*)arg;
    for (int i = 0; i < removal->count; i++)
        platform_remove_file(removal->names[i]);
}

static void start_removals(IndexCleanup* removal)
{
    if (removal->count == 0)
        return;
    platform_worker_start(&removal->worker, remove_old_files, removal);
    removal->started = true;
    platform_worker_run(&removal->worker);
}

static void finish_removals(IndexCleanup* removal)
{
    if (removal->started)
        platform_worker_stop(&removal->worker);
    removal->started = false;
    removal->count = 0;
}

void prepare_indexes_finish(IndexCleanup* cleanup)
{
    finish_removals(cleanup);
}

// The work is in its turn after all: the old file is to go, or is back
// when the work did not write it.
static void settle_aside(IndexCleanup* removal, const AsideFile* file)
{
    if (!file->had_old)
        return;
    char old[ASIDE_NAME_SIZE];
    aside_name(file->name, old);
    if (!file->removal && !file_exists(file->name))
        platform_rename_file(old, file->name);
    else
        aside_name(file->name, removal->names[removal->count++]);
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

// Settles the files of place (or of every place after it when after is
// set: undone), and forgets them.
static void end_aside(IndexOrder* order, int place, bool after)
{
    int kept = 0;
    for (int i = 0; i < order->aside_count; i++) {
        AsideFile* file = &order->aside[i];
        if (!after && file->place == place)
            settle_aside(order->removal, file);
        else if (after && file->place > place)
            undo_aside(file);
        else
            order->aside[kept++] = *file;
    }
    order->aside_count = kept;
}

// Undoes the files that the work of place wrote ahead (its messages
// overflowed the hold), and forgets them.
static void undo_place(IndexOrder* order, int place)
{
    int kept = 0;
    for (int i = 0; i < order->aside_count; i++) {
        if (order->aside[i].place == place)
            undo_aside(&order->aside[i]);
        else
            order->aside[kept++] = order->aside[i];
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

// Checks a started sort: 1 once it has ended (*result 0, or -1 when it
// could not be started, did not exit with 0 or the data file does not
// have the size of the work file: a sorted file holds exactly the lines of
// its work file, and a sort that was ended halfway may still exit with
// 0); 0 while it runs. wait: until it ends, the progress showing its
// seconds.
static int check_sort(IndexOrder* order, IndexKind k, bool wait, int* result)
{
    const IndexKindInfo* kind = &INDEX_KINDS[k];
    *result = -1;
    if (!order->sort_started[k])
        return 1;
    // Without a terminal there are no seconds to show: the wait blocks.
    int step = !wait ? 0 : platform_error_is_terminal() ? SORT_WAIT_STEP_MS : -1;
    int status = -1;
    for (;;) {
        if (platform_shell_wait(&order->sorts[k], step, &status) == 1)
            break;
        if (!wait)
            return 0;
        platform_progress_tick();
    }
    order->sort_started[k] = false;
    if (status != 0)
        return 1;
    long long sorted = platform_file_size(kind->data_file);
    if (sorted >= 0 && sorted == platform_file_size(kind->work_file))
        *result = 0;
    return 1;
}

// Writes the work file once more in dump order, cut at the length it
// has: the work file that a failed conversion or sort leaves for a look
// holds its lines in dump order, whatever order they went to the sort in.
// Shows and logs nothing.
static void rewrite_in_dump_order(const IndexKindInfo* kind)
{
    long long length = platform_file_size(kind->work_file);
    TextReader dump;
    if (length <= 0 || text_reader_open(&dump, kind->index_dump) != 0)
        return;
    FILE* work = platform_create_text(kind->work_file);
    if (work != NULL) {
        const IndexWrite how = {false, true, true, length};
        convert_index_dump(&dump, work, &how);
        platform_close_checked(work);
    }
    text_reader_close(&dump);
}

// Converts the index dump into the work file (quiet: without progress),
// in sorted runs when the sort orders plain bytes. The work file of a
// failed conversion is kept.
static int convert_index(const IndexKindInfo* kind, bool quiet)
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
    const IndexWrite how = {g_run.sort_byte_order, quiet, false, INDEX_WRITE_ALL};
    int converted = convert_index_dump(&dump, work, &how);
    bool unreadable = dump.failed;
    text_reader_close(&dump);
    int closed = platform_close_checked(work);
    if ((unreadable || converted != 0 || closed != 0) && how.sorted_runs)
        rewrite_in_dump_order(kind);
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

// The file the work of place writes or removes; *removal tells which.
static const char* place_file(const IndexOrder* order, int place, bool* removal)
{
    IndexKind k = (IndexKind)(place / PLACES_PER_KIND);
    const IndexKindInfo* kind = &INDEX_KINDS[k];
    switch ((Work)(place % PLACES_PER_KIND)) {
    case WORK_INDEX:
        *removal = !order->index_present[k];
        return *removal ? kind->data_file : kind->work_file;
    case WORK_SORT:
        *removal = false;
        return order->index_present[k] ? kind->data_file : NULL;
    case WORK_TITLE:
        *removal = !order->title_present[k];
        return kind->title_file;
    }
    return NULL;
}

// Reports the sort's progress line and starts it.
static PlaceState start_index_sort(IndexOrder* order, IndexKind k, bool ahead)
{
    const IndexKindInfo* kind = &INDEX_KINDS[k];
    report("%sインデックスデータをソートしています...", kind->word);
    if (ahead && messages_hold_full(WORK_SORT + PLACES_PER_KIND * k))
        return PLACE_NOT_DONE;
    order->sort_started[k] = start_sort(kind, &order->sorts[k]) == 0;
    return PLACE_SORTING;
}

// Does the work of place, in its turn or ahead of it. Work ahead holds
// its messages and moves old files aside first; when that cannot be done,
// or its messages overflow the hold, the place stays not done, for its
// turn. A sort waits for its conversion.
static void do_place(IndexOrder* order, int place)
{
    IndexKind k = (IndexKind)(place / PLACES_PER_KIND);
    const IndexKindInfo* kind = &INDEX_KINDS[k];
    Work work = (Work)(place % PLACES_PER_KIND);
    if (work == WORK_SORT && order->state[place - 1] != PLACE_DONE)
        return;
    bool ahead = place > order->turn;
    bool removal = false;
    const char* file = place_file(order, place, &removal);
    if (ahead && file != NULL && set_aside(order, file, removal, place) != 0)
        return;

    messages_hold(ahead ? place : -1);
    PlaceState state = PLACE_DONE;
    if (work == WORK_SORT) {
        if (order->index_present[k])
            state = start_index_sort(order, k, ahead);
    } else if (removal) {
        platform_remove_file(file);
    } else {
        int result = work == WORK_INDEX ? convert_index(kind, false) : prepare_title_data(k);
        state = result == 0 ? PLACE_DONE : PLACE_FAILED;
    }
    messages_hold(-1);
    if (ahead && messages_hold_full(place)) {
        messages_drop(place);
        undo_place(order, place);
        state = PLACE_NOT_DONE;
    }
    order->state[place] = state;
}

// Sets the old HTML file aside for the HTML step, which makes it anew,
// when it is a plain file that can be put back; otherwise the HTML step
// replaces it as it stands.
static void set_html_aside(IndexOrder* order)
{
    if (g_run.html_name[0] == '\0' ||
        run_output_path(g_run.html_name, order->html_path, sizeof order->html_path) != 0 ||
        !platform_is_plain_file(order->html_path))
        return;
    set_aside(order, order->html_path, true, HTML_PLACE);
}

static void convert_beside(void* arg)
{
    IndexOrder* order = (IndexOrder*)arg;
    messages_hold(SIDE_PLACE);
    order->side_result = convert_index(&INDEX_KINDS[SIDE_PLACE / PLACES_PER_KIND], true);
    messages_hold(-1);
}

// Starts the conversion of SIDE_PLACE on a worker of its own, when its
// dump is there and its work can be undone; otherwise it is done on the
// plan's way.
static void start_beside(IndexOrder* order)
{
    IndexKind k = (IndexKind)(SIDE_PLACE / PLACES_PER_KIND);
    if (!order->index_present[k] || messages_hold_share() != 0 ||
        set_aside(order, INDEX_KINDS[k].work_file, false, SIDE_PLACE) != 0)
        return;
    platform_worker_start(&order->side, convert_beside, order);
    platform_worker_run(&order->side);
    order->side_running = true;
}

// Waits for the conversion beside and settles its place as do_place does.
static void end_beside(IndexOrder* order)
{
    if (!order->side_running)
        return;
    platform_worker_stop(&order->side);
    order->side_running = false;
    PlaceState state = order->side_result == 0 ? PLACE_DONE : PLACE_FAILED;
    if (messages_hold_full(SIDE_PLACE)) {
        messages_drop(SIDE_PLACE);
        undo_place(order, SIDE_PLACE);
        state = PLACE_NOT_DONE;
    }
    order->state[SIDE_PLACE] = state;
}

// After the failure of the place in turn: the running sorts are waited
// for, and what was done ahead of the failure is undone.
static int fail_in_turn(IndexOrder* order)
{
    end_beside(order);
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        if (order->sort_started[k]) {
            int status;
            platform_shell_wait(&order->sorts[k], -1, &status);
            order->sort_started[k] = false;
        }
    }
    end_aside(order, order->turn, true);
    messages_drop(-1);
    platform_progress_clock_stop();
    return -1;
}

// Gives out, in the order in turn, what is done: each place's held
// messages, a sort's outcome once it has ended, then the next place.
// final: places not yet done are done in their turn and running sorts
// waited for; otherwise it stops at them. 0, or -1 after the first
// failure. A failed sort keeps its work file for a look.
static int advance(IndexOrder* order, bool final)
{
    while (order->turn < PLACE_COUNT) {
        int place = order->turn;
        IndexKind k = (IndexKind)(place / PLACES_PER_KIND);
        messages_give(place);
        if (order->state[place] == PLACE_NOT_DONE) {
            if (!final)
                return 0;
            do_place(order, place);
            continue;
        }
        if (order->state[place] == PLACE_SORTING) {
            platform_progress_clock_start(order->sort_started[k] ? order->sorts[k].started_ms
                                                                 : platform_clock_ms());
            int result;
            if (check_sort(order, k, final, &result) == 0)
                return 0;
            platform_progress_clock_stop();
            if (result == 0) {
                platform_remove_file(INDEX_KINDS[k].work_file);
                report(" 終了しました\n");
                order->state[place] = PLACE_DONE;
            } else {
                if (g_run.sort_byte_order)
                    rewrite_in_dump_order(&INDEX_KINDS[k]);
                report("%sインデックスデータのソートに失敗しました\n", INDEX_KINDS[k].word);
                order->state[place] = PLACE_FAILED;
            }
        }
        end_aside(order, place, false);
        if (order->state[place] == PLACE_FAILED)
            return fail_in_turn(order);
        order->turn++;
    }
    return 0;
}

static int run_order(IndexCleanup* removal, IndexOverlap mode)
{
    IndexOrder order;
    order.removal = removal;
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        order.index_present[k] = file_exists(INDEX_KINDS[k].index_dump);
        order.title_present[k] = file_exists(INDEX_KINDS[k].title_dump);
        order.sort_started[k] = false;
    }
    for (int p = 0; p < PLACE_COUNT; p++)
        order.state[p] = PLACE_NOT_DONE;
    order.turn = 0;
    order.aside_count = 0;
    order.side_running = false;
    bool by_processors = mode == OVERLAP_BY_PROCESSORS;
    RunBudget budget = run_budget(by_processors ? platform_allowed_cpus() : 1);
    bool overlap = by_processors ? budget.overlap : mode >= OVERLAP_SORTS;
    bool beside = by_processors ? budget.beside : mode == OVERLAP_SORTS_AND_SIDE;
    if (beside)
        start_beside(&order);
    bool side_started = order.side_running;
    // Work ahead ends at its first failure; the failure is reported in its
    // turn.
    for (int i = 0; overlap && i < PLACE_COUNT; i++) {
        int place = OVERLAP_PLAN[i];
        if (place == SIDE_PLACE && side_started)
            end_beside(&order);
        else
            do_place(&order, place);
        if (order.state[place] == PLACE_FAILED)
            break;
        if (advance(&order, false) != 0)
            return -1;
    }
    end_beside(&order);
    set_html_aside(&order);
    if (advance(&order, true) != 0)
        return -1;
    end_aside(&order, HTML_PLACE, false);
    return 0;
}

int prepare_indexes(IndexCleanup* cleanup, IndexOverlap overlap)
{
    finish_removals(cleanup);  // a step run before with the same cleanup
    remove_left_asides();
    int result = run_order(cleanup, overlap);
    start_removals(cleanup);
    return result;
}
