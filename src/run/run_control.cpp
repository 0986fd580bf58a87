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

    char directory[PROGRAM_PATH_SIZE];
    snprintf(directory, sizeof directory, "%s", program_path);
    platform_cut_program_name(directory);

    if (platform_change_dir(directory) != 0) {
        char message[PROGRAM_PATH_SIZE + 64];
        int length = snprintf(message, sizeof message, "作業ディレクトリ %s への移動に失敗しました\n",
                              directory);
        if (length > (int)sizeof message - 1)
            length = (int)sizeof message - 1;
        platform_console_write(message, (size_t)length);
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
