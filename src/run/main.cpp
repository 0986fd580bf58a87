// Program entry: start_run, the steps in their fixed order, finish_run.
// The first step that returns -1 ends the run. The run takes no options;
// --help and --version only print their text and touch no file, and every
// other argument is ignored.
#include <cstdio>
#include <cstring>

#include "definition/definition.h"
#include "dictbake.h"
#include "gaiji/gaiji.h"
#include "html/html_writer.h"
#include "index/index.h"
#include "messages/messages.h"
#include "platform/platform.h"
#include "run/run_control.h"
#include "settings/settings.h"

// What the steps hand on beyond g_run: the old index files, removed on a
// worker while the steps after the index step go on.
struct RunState {
    IndexCleanup cleanup;
};

typedef int (*RunStep)(RunState* run);

// The settings' messages go to the console and the run log.
static void say(const char* text)
{
    report("%s", text);
}

static int load_settings_step(RunState*)
{
    return load_settings(say);
}

static int prepare_directories_step(RunState*)
{
    return prepare_directories(say);
}

static int find_sort_command_step(RunState*)
{
    return find_sort_command(say);
}

static int gaiji_step(RunState*)
{
    return make_gaiji_files();
}

static int index_step(RunState* run)
{
    return prepare_indexes(&run->cleanup);
}

static int html_step(RunState*)
{
    return write_html();
}

static int definition_step(RunState*)
{
    return write_definition_file();
}

// Steps 2 to 8 of the run, in order.
static const RunStep RUN_STEPS[] = {
    load_settings_step, prepare_directories_step, find_sort_command_step, gaiji_step,
    index_step,         html_step,                definition_step,
};

enum { PROGRAM_PATH_SIZE = 1024 };

static const char HELP_TEXT[] =
    "usage: dictbake [--help | --version]\n"
    "Converts the Shift_JIS dumps of an EB/EPWING book into the sources of a new\n"
    "book for PageKiln. It takes no options and works in the directory that holds\n"
    "the program file, wherever it is started from: there it reads dictbake.ini,\n"
    "honmon.txt, the index and heading dumps (fkindex.txt, fktitle.txt and their\n"
    "fh and fa twins) and zgaiji.txt, hgaiji.txt, and writes dictbake.log and the\n"
    "work files; BOOKDIR.html, Gaiji.xml, GaijiMap.xml and BOOKDIR.pks go to the\n"
    "BASEPATH directory. Copy the program beside the dumps and start that copy.\n"
    "The user guide, user-guide.md, lies beside the program in the archives and in\n"
    "/usr/share/doc/dictbake in the Debian package; see also dictbake(1).\n";

// Prints the text of --help or --version and returns true when an
// argument asks for one.
static bool print_info_option(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(HELP_TEXT, stdout);
            return true;
        }
        if (strcmp(argv[i], "--version") == 0) {
            fputs("dictbake " DICTBAKE_VERSION "\n", stdout);
            return true;
        }
    }
    return false;
}

int main(int argc, char** argv)
{
    platform_return_freed_memory();
    if (print_info_option(argc, argv))
        return fflush(stdout) == 0 ? 0 : 1;

    // The path comes from the system, not from what the user typed.
    // start_run refuses a path too long to hold, so the fallback is not cut.
    char program_path[PROGRAM_PATH_SIZE];
    const char* path = program_path;
    if (platform_executable_path(program_path, sizeof program_path) != 0)
        path = argc > 0 ? argv[0] : "";

    RunState run;
    memset(&run, 0, sizeof run);
    if (start_run(path) != 0)
        finish_run(-1, &run.cleanup);
    for (RunStep step : RUN_STEPS) {
        if (step(&run) != 0)
            finish_run(-1, &run.cleanup);
    }
    finish_run(0, &run.cleanup);
}
