// The sort program: SORTCMD when it names something that exists, else the
// first built-in candidate of the platform that exists ("/usr/bin/sort",
// "/bin/sort"; the system's sort.exe on Windows). Only the existence is
// tested, whatever the entry is. A program that is one of the built-in
// ones, named by SORTCMD or not, is known to order plain bytes where the
// platform says so; any other may order otherwise.
#include <cstdio>
#include <cstring>

#include "dictbake.h"
#include "platform/platform.h"
#include "settings/settings.h"

static bool path_exists(const char* path)
{
    bool is_dir;
    return path[0] != '\0' && platform_file_status(path, &is_dir) == 0;
}

static bool is_built_in_byte_order_sort(const char* path)
{
    for (const char* const* built_in = PLATFORM_SORT_CANDIDATES; *built_in != NULL; built_in++) {
        if (strcmp(path, *built_in) == 0)
            return PLATFORM_SORT_BYTE_ORDER;
    }
    return false;
}

int find_sort_command(SettingsSay say, const char* const* candidates)
{
    g_run.sort_byte_order = false;
    if (path_exists(g_run.sort_cmd)) {
        g_run.sort_byte_order = is_built_in_byte_order_sort(g_run.sort_cmd);
        return 0;
    }
    if (candidates == NULL)
        candidates = PLATFORM_SORT_CANDIDATES;
    for (const char* const* candidate = candidates; *candidate != NULL; candidate++) {
        if (path_exists(*candidate)) {
            snprintf(g_run.sort_cmd, sizeof g_run.sort_cmd, "%s", *candidate);
            g_run.sort_byte_order = is_built_in_byte_order_sort(g_run.sort_cmd);
            return 0;
        }
    }
    settings_say(say, "ソートコマンドが見つかりません\n");
    return -1;
}
