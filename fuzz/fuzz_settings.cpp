// The settings reader on arbitrary files: long lines, long keys and values
// and cut characters stay inside the buffers, and every stored text is
// terminated within its field. The definition file is then written from
// settings that passed.
//
// The reader takes dictbake.ini from the current directory, so each run
// steps into the private work directory and back out again: the fuzzer's
// corpus paths are relative to the directory it was started in.
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "dictbake.h"
#include "fuzz_support.h"
#include "definition/definition.h"
#include "settings/settings.h"
#include "platform/platform.h"

static int g_start_dir = -1;
static int g_work_dir = -1;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_start_dir = open(".", O_RDONLY);
    fuzz::enter_work_dir();
    g_work_dir = open(".", O_RDONLY);
    if (g_start_dir < 0 || g_work_dir < 0 || fchdir(g_start_dir) != 0)
        abort();
    return 0;
}

// The messages are made and measured, and go nowhere.
static void say_nothing(const char* text)
{
    if (strlen(text) >= SETTINGS_MESSAGE_SIZE)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (fchdir(g_work_dir) != 0)
        abort();
    fuzz::write_file("dictbake.ini", data, size);
    g_run = RunContext{};
    // The read-ahead done in line but for one input in 256, so that the
    // memory a sanitizer keeps for every thread started stays small.
    platform_set_threads_allowed(size % 256 == 0);
    int loaded = load_settings(say_nothing);
    remove("dictbake.log");
    const char* fields[] = {g_run.base_path, g_run.out_path, g_run.sort_cmd,
                            g_run.book_title, g_run.book_type, g_run.book_dir,
                            g_run.html_name, g_run.definition_name};
    for (const char* field : fields) {
        if (memchr(field, '\0', SETTING_TEXT_SIZE) == NULL)
            abort();
    }
    // The definition file from good settings, written here rather than
    // under BASEPATH (a good BOOKDIR names a file of this directory).
    if (loaded == 0 && g_run.definition_name[0] != '\0') {
        g_run.base_path[0] = '\0';
        if (write_definition_file() != 0)
            abort();
        remove(g_run.definition_name);
        remove("dictbake.log");
    }
    if (fchdir(g_start_dir) != 0)
        abort();
    return 0;
}
