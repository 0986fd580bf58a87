// The base directory (BASEPATH) and the output directory of the authoring
// tool (OUTPATH): each is created, one level, when missing.
//
// After loading, each path is empty or ends in a separator. The empty path
// and a root ("/"; "\" or "C:\" on Windows) are left alone. Otherwise one
// trailing separator is removed and the rest is queried: missing means
// create it, a directory is fine, anything else stands in the way.
#include <cstdio>
#include <cstring>

#include "dictbake.h"
#include "platform/platform.h"
#include "settings/settings.h"

enum { DIRECTORY_PATH_SIZE = 1024 };

// One directory to prepare and its three messages ("%s" is the path
// without its trailing separator).
struct DirectorySetting {
    char (RunContext::*path)[SETTING_TEXT_SIZE];
    const char* cannot_create;
    const char* created;
    const char* file_in_the_way;
};

static const DirectorySetting DIRECTORY_SETTINGS[] = {
    {&RunContext::base_path, "基準ディレクトリ %s が作れません\n",
     "基準ディレクトリ %s を新規作成しました\n", "基準ディレクトリ %s と同名のファイルがあります\n"},
    {&RunContext::out_path, "出力先ディレクトリ %s が作れません\n",
     "出力先ディレクトリ %s を新規作成しました\n",
     "出力先ディレクトリ %s と同名のファイルがあります\n"},
};

// 0 when the directory exists at the end or is left alone, -1 after the
// message otherwise.
static int prepare_directory(const DirectorySetting* setting, SettingsSay say)
{
    const char* path = g_run.*setting->path;
    if (path[0] == '\0' || platform_is_root_path(path))
        return 0;

    char directory[DIRECTORY_PATH_SIZE];
    size_t length = strlen(path);
    if (length >= sizeof directory) {
        settings_say(say, setting->cannot_create, path);
        return -1;
    }
    memcpy(directory, path, length + 1);
    if (platform_is_path_separator(directory[length - 1]))
        directory[length - 1] = '\0';

    bool is_dir = false;
    if (platform_file_status(directory, &is_dir) != 0) {
        if (platform_make_dir(directory) != 0) {
            settings_say(say, setting->cannot_create, directory);
            return -1;
        }
        settings_say(say, setting->created, directory);
        return 0;
    }
    if (!is_dir) {
        settings_say(say, setting->file_in_the_way, directory);
        return -1;
    }
    return 0;
}

int prepare_directories(SettingsSay say)
{
    for (const DirectorySetting& setting : DIRECTORY_SETTINGS) {
        if (prepare_directory(&setting, say) != 0)
            return -1;
    }
    return 0;
}
