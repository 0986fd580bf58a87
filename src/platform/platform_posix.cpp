// POSIX implementation of the platform layer (Linux first, macOS too).
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

int platform_executable_path(char* out, size_t size)
{
    char raw[PATH_MAX];
#if defined(__APPLE__)
    uint32_t raw_size = sizeof raw;
    if (_NSGetExecutablePath(raw, &raw_size) != 0)
        return -1;
#else
    ssize_t n = readlink("/proc/self/exe", raw, sizeof raw - 1);
    if (n < 0)
        return -1;
    raw[n] = '\0';
#endif
    char resolved[PATH_MAX];
    const char* path = realpath(raw, resolved) != NULL ? resolved : raw;
    size_t length = strlen(path);
    if (length + 1 > size)
        return -1;
    memcpy(out, path, length + 1);
    return 0;
}

void platform_cut_program_name(char* path)
{
    if (path[0] == '\0')
        return;
    char* last = strrchr(path + 1, '/');
    if (last != NULL)
        *last = '\0';
    else if (path[0] == '/')
        path[1] = '\0';
    else
        path[0] = '\0';
}

int platform_change_dir(const char* path)
{
    return chdir(path) == 0 ? 0 : -1;
}

int platform_file_status(const char* path, bool* is_dir)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    *is_dir = S_ISDIR(st.st_mode);
    return 0;
}

int platform_make_dir(const char* path)
{
    return mkdir(path, 0777) == 0 ? 0 : -1;
}

int platform_remove_file(const char* path)
{
    return unlink(path) == 0 ? 0 : -1;
}

const char PLATFORM_PATH_SEPARATOR = '/';

bool platform_is_path_separator(char c)
{
    return c == '/';
}

bool platform_is_root_path(const char* path)
{
    return strcmp(path, "/") == 0;
}

const char* const PLATFORM_SORT_CANDIDATES[] = {"/usr/bin/sort", "/bin/sort", NULL};

int platform_quote_program(const char* path, char* out, size_t size)
{
    size_t n = 0;
    bool bare = strchr(path, '/') == NULL;
    const char* prefix = bare ? "'./" : "'";
    for (const char* p = prefix; *p != '\0'; p++) {
        if (n + 1 >= size)
            return -1;
        out[n++] = *p;
    }
    for (const char* p = path; *p != '\0'; p++) {
        // A quote ends the quoting, is escaped, and starts it again.
        const char* piece = *p == '\'' ? "'\\''" : NULL;
        size_t piece_length = piece != NULL ? 4 : 1;
        if (n + piece_length + 1 >= size)
            return -1;
        if (piece != NULL) {
            memcpy(out + n, piece, 4);
        } else {
            out[n] = *p;
        }
        n += piece_length;
    }
    if (n + 2 > size)
        return -1;
    out[n++] = '\'';
    out[n] = '\0';
    return (int)n;
}

int platform_run_shell(const char* command_line)
{
    fflush(NULL);
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        setenv("LC_ALL", "C", 1);
        execl("/bin/sh", "sh", "-c", command_line, (char*)NULL);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (!WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int platform_local_time(time_t t, struct tm* out)
{
    tzset();
    return localtime_r(&t, out) != NULL ? 0 : -1;
}

FILE* platform_create_binary(const char* path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return NULL;
    FILE* file = fdopen(fd, "wb");
    if (file == NULL)
        close(fd);
    return file;
}
