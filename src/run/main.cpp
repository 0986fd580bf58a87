// Program entry: start_run, the steps in their fixed order, finish_run.
// The first step that returns -1 ends the run.
#include <cstdio>

#include "definition/definition.h"
#include "dictbake.h"
#include "gaiji/gaiji.h"
#include "html/html_writer.h"
#include "index/index.h"
#include "platform/platform.h"
#include "run/run_control.h"
#include "settings/settings.h"

typedef int (*RunStep)(void);

// Steps 2 to 8 of the run, in order.
static const RunStep RUN_STEPS[] = {
    load_settings,
    prepare_directories,
    find_sort_command,
    make_gaiji_files,
    prepare_indexes,
    write_html,
    write_definition_file,
};

enum { PROGRAM_PATH_SIZE = 1024 };

int main(int argc, char** argv)
{
    // The path comes from the system, not from what the user typed.
    // start_run refuses a path too long to hold, so the fallback is not cut.
    char program_path[PROGRAM_PATH_SIZE];
    const char* path = program_path;
    if (platform_executable_path(program_path, sizeof program_path) != 0)
        path = argc > 0 ? argv[0] : "";

    if (start_run(path) != 0)
        finish_run(-1);
    for (RunStep step : RUN_STEPS) {
        if (step() != 0)
            finish_run(-1);
    }
    finish_run(0);
}
