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
#include "platform/platform.h"
#include "run/messages.h"

enum { PROGRAM_PATH_SIZE = 1024, CTIME_TEXT_SIZE = 64 };

int start_run(const char* program_path)
{
    g_run.start_time = time(NULL);

    // A path too long for the buffer is refused, not cut: the directory
    // of a cut path could be another one that exists.
    char directory[PROGRAM_PATH_SIZE];
    bool fits = strlen(program_path) < sizeof directory;
    snprintf(directory, sizeof directory, "%s", fits ? program_path : "");
    platform_cut_program_name(directory);

    if (!fits || platform_change_dir(directory) != 0) {
        // In pieces, so that a path of any length is shown whole.
        static const char BEFORE[] = "作業ディレクトリ ";
        static const char AFTER[] = " への移動に失敗しました\n";
        char* long_directory = NULL;
        if (!fits) {
            size_t size = strlen(program_path) + 1;
            long_directory = (char*)malloc(size);
            if (long_directory != NULL) {
                memcpy(long_directory, program_path, size);
                platform_cut_program_name(long_directory);
            }
        }
        const char* shown = fits ? directory : long_directory != NULL ? long_directory : "";
        platform_console_write(BEFORE, sizeof BEFORE - 1);
        platform_console_write(shown, strlen(shown));
        platform_console_write(AFTER, sizeof AFTER - 1);
        free(long_directory);
        return -1;
    }

    char start_text[CTIME_TEXT_SIZE];
    platform_ctime(g_run.start_time, start_text, sizeof start_text);
    log_write("開始時刻: %s", start_text);
    report("作業ディレクトリ %s に移動しました\n", directory);
    return 0;
}

void finish_run(int status)
{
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
    exit(status == -1 ? 1 : 0);
}
