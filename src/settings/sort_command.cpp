// The sort program: SORTCMD when it names something that exists, else the
// first built-in candidate of the platform that exists ("/usr/bin/sort",
// "/bin/sort"; the system's sort.exe on Windows). Only the existence is
// tested, whatever the entry is.
#include <cstdio>

#include "dictbake.h"
#include "platform/platform.h"
#include "settings/settings.h"

static bool path_exists(const char* path)
{
    bool is_dir;
    return path[0] != '\0' && platform_file_status(path, &is_dir) == 0;
}

int find_sort_command(SettingsSay say, const char* const* candidates)
{
    if (path_exists(g_run.sort_cmd))
        return 0;
    if (candidates == NULL)
        candidates = PLATFORM_SORT_CANDIDATES;
    for (const char* const* candidate = candidates; *candidate != NULL; candidate++) {
        if (path_exists(*candidate)) {
            snprintf(g_run.sort_cmd, sizeof g_run.sort_cmd, "%s", *candidate);
            return 0;
        }
    }
    settings_say(say, "ソートコマンドが見つかりません\n");
    return -1;
}
