// Windows implementation of the platform layer (MSVC or MinGW-w64).
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

int platform_executable_path(char* out, size_t size)
{
    DWORD n = GetModuleFileNameA(NULL, out, (DWORD)size);
    if (n == 0 || n >= size)
        return -1;
    return 0;
}

void platform_cut_program_name(char* path)
{
    if (path[0] == '\0')
        return;
    // Only the backslash counts; one in the first byte does not.
    char* last = NULL;
    for (char* p = path + 1; *p != '\0'; p++) {
        if (*p == '\\')
            last = p;
    }
    if (last != NULL)
        *last = '\0';
    else
        path[0] = '\0';
    // A bare drive ("C:") means its current directory; go to its root.
    if (path[0] != '\0' && strcmp(path + 1, ":") == 0) {
        path[2] = '\\';
        path[3] = '\0';
    }
}

int platform_change_dir(const char* path)
{
    return _chdir(path) == 0 ? 0 : -1;
}

int platform_file_status(const char* path, bool* is_dir)
{
    struct _stat st;
    if (_stat(path, &st) != 0)
        return -1;
    *is_dir = (st.st_mode & 0xF000) == 0x4000;
    return 0;
}

int platform_make_dir(const char* path)
{
    return _mkdir(path) == 0 ? 0 : -1;
}

int platform_remove_file(const char* path)
{
    return _unlink(path) == 0 ? 0 : -1;
}

const char PLATFORM_PATH_SEPARATOR = '\\';

bool platform_is_path_separator(char c)
{
    return c == '/' || c == '\\';
}

bool platform_is_root_path(const char* path)
{
    if (strcmp(path, "\\") == 0)
        return true;
    return path[0] != '\0' && strcmp(path + 1, ":\\") == 0;
}

const char* const PLATFORM_SORT_CANDIDATES[] = {
    "C:\\Windows\\System32\\sort.exe",
    "C:\\WinNT\\System32\\sort.exe",
    "C:\\Windows\\command\\sort.exe",
    NULL,
};

int platform_quote_program(const char* path, char* out, size_t size)
{
    // A Windows file name cannot hold a double quote.
    if (strchr(path, '"') != NULL)
        return -1;
    size_t length = strlen(path);
    if (length + 3 > size)
        return -1;
    out[0] = '"';
    memcpy(out + 1, path, length);
    out[length + 1] = '"';
    out[length + 2] = '\0';
    return (int)(length + 2);
}

int platform_run_shell(const char* command_line)
{
    fflush(NULL);
    int status = system(command_line);
    return status < 0 ? -1 : status;
}

int platform_local_time(time_t t, struct tm* out)
{
    _tzset();
    return localtime_s(out, &t) == 0 ? 0 : -1;
}

FILE* platform_create_binary(const char* path)
{
    int fd = _open(path, _O_BINARY | _O_CREAT | _O_TRUNC | _O_WRONLY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return NULL;
    FILE* file = _fdopen(fd, "wb");
    if (file == NULL)
        _close(fd);
    return file;
}
