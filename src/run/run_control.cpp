// start_run and finish_run: the frame around the eight steps.
//
// A successful run logs, in order: the start time (log only), the working
// directory, the steps' own lines, the finish line, the end time (log
// only), the elapsed time "%d:%02d" (minutes are not carried into hours),
// the hint for the authoring tool, and one empty line (log only).
#include "run/run_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dictbake.h"
#include "index/index.h"
#include "platform/platform.h"
#include "messages/messages.h"

enum { PROGRAM_PATH_SIZE = 1024, CTIME_TEXT_SIZE = 64 };

// A console-only message: the run never reached its directory.
static void show_move_failure(const char* directory)
{
    console_write("作業ディレクトリ %s への移動に失敗しました\n", directory);
}

// A path too long for the work buffer is refused, not cut (the directory
// of a cut path could be another one that exists); its directory is
// still shown whole.
static void refuse_long_program_path(const char* program_path)
{
    char* directory = (char*)malloc(strlen(program_path) + 1);
    if (directory != NULL) {
        strcpy(directory, program_path);
        platform_cut_program_name(directory);
    }
    show_move_failure(directory != NULL ? directory : "");
    free(directory);
}

int start_run(const char* program_path)
{
    g_run.start_time = time(NULL);

    char directory[PROGRAM_PATH_SIZE];
    if (strlen(program_path) >= sizeof directory) {
        refuse_long_program_path(program_path);
        return -1;
    }
    strcpy(directory, program_path);
    platform_cut_program_name(directory);
    if (platform_change_dir(directory) != 0) {
        show_move_failure(directory);
        return -1;
    }
    // One run at a time in a directory: two would sort into and read the
    // same work files. The second leaves before it touches any file, the
    // log of the first included.
    if (platform_lock_directory() != 0) {
        console_write("作業ディレクトリ %s では別の変換処理が実行中です\n", directory);
        exit(1);
    }

    if (!run_budget(platform_allowed_cpus()).threads)
        platform_set_threads_allowed(false);

    char start_text[CTIME_TEXT_SIZE];
    platform_ctime(g_run.start_time, start_text, sizeof start_text);
    log_write("開始時刻: %s", start_text);
    report("作業ディレクトリ %s に移動しました\n", directory);
    return 0;
}

void finish_run(int status, IndexCleanup* cleanup)
{
    if (cleanup != NULL)
        prepare_indexes_finish(cleanup);
    if (status == 0)
        report("変換処理が終了しました\n");
    else
        report("変換処理に失敗しました\n");

    time_t end_time = time(NULL);
    int elapsed = (int)(end_time - g_run.start_time);
    char end_text[CTIME_TEXT_SIZE];
    platform_ctime(end_time, end_text, sizeof end_text);
    log_write("終了時刻: %s", end_text);
    report("経過時間: %d:%02d\n", elapsed / 60, elapsed % 60);

    if (status == 0)
        report("※ %s%s を入力としてPageKilnを実行してください\n", g_run.base_path,
               g_run.definition_name);
    log_write("\n");
    exit(status == 0 ? 0 : 1);
}
