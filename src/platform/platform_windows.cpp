// Windows implementation of the platform layer (MSVC or MinGW-w64).
#include "platform/platform.h"
#include "platform/console_line.h"
#include "platform/process_state.h"
#include "platform/worker_sync.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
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

int platform_current_dir(char* out, size_t size)
{
    DWORD n = GetCurrentDirectoryA((DWORD)size, out);
    return n > 0 && n < size ? 0 : -1;
}

int platform_file_status(const char* path, bool* is_dir)
{
    struct _stat64 st;  // the 64-bit form also works for files over 2 GB
    if (_stat64(path, &st) != 0)
        return -1;
    *is_dir = (st.st_mode & 0xF000) == 0x4000;
    return 0;
}

bool platform_is_plain_file(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    const DWORD not_plain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & not_plain) == 0;
}

bool platform_is_plain_dir(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
           && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

int platform_make_dir(const char* path)
{
    return _mkdir(path) == 0 ? 0 : -1;
}

int platform_ensure_dir(const char* path)
{
    // The attributes, not _stat64: it refuses a path that ends in a
    // backslash (D:\out\) even when the directory is there.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : 1;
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

// True when path ends in a backslash or "/", walked as ANSI code page
// text so that a trail byte 0x5C is no backslash.
static bool ends_in_separator(const char* path)
{
    bool separator = false;
    for (const char* p = path; *p != '\0'; p++) {
        separator = *p == '\\' || *p == '/';
        if (IsDBCSLeadByte((BYTE)*p) && p[1] != '\0')
            p++;
    }
    return separator;
}

int platform_join_path(const char* dir, const char* name, char* out, size_t size)
{
    bool bare_drive = dir[0] != '\0' && strcmp(dir + 1, ":") == 0;
    const char* separator = dir[0] == '\0' || bare_drive || ends_in_separator(dir) ? "" : "\\";
    int n = snprintf(out, size, "%s%s%s", dir, separator, name);
    return n >= 0 && (size_t)n < size ? 0 : -1;
}

int platform_list_dir(const char* path, bool (*visit)(const char* name, void* arg), void* arg)
{
    char pattern[MAX_PATH];
    if (platform_join_path(path, "*", pattern, sizeof pattern) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        errno = ENOENT;
        return -1;
    }
    do {
        const char* name = found.cFileName;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (!visit(name, arg))
            break;
    } while (FindNextFileA(search, &found) != 0);
    FindClose(search);
    return 0;
}

const char* const PLATFORM_SORT_CANDIDATES[] = {
    "C:\\Windows\\System32\\sort.exe",
    "C:\\WinNT\\System32\\sort.exe",
    "C:\\Windows\\command\\sort.exe",
    NULL,
};

// The system's sort.exe orders by the rules of the locale, ignoring case.
const bool PLATFORM_SORT_BYTE_ORDER = false;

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

enum { SHELL_LINE_SIZE = 8192 };  // cmd.exe takes at most 8191 characters

int platform_shell_start(const char* command_line, PlatformCommand* command)
{
    // system() hands the text to "cmd.exe /c", which drops the first and
    // the last double quote of a line that holds more than one pair or a
    // special character between them, as in "C:\Program Files (x86)\...".
    // One more pair around the whole line is what it drops, so the
    // program's own quotes stay. The shell is started as system() starts
    // it, without the wait: COMSPEC, else cmd.exe along the path, with the
    // program's handles inherited (the directory lock among them).
    char line[SHELL_LINE_SIZE];
    int length = snprintf(line, sizeof line, "\"%s\"", command_line);
    if (length < 0 || length >= (int)sizeof line)
        return -1;
    fflush(NULL);
    const char* shell = getenv("COMSPEC");
    intptr_t process = shell != NULL ? _spawnl(_P_NOWAIT, shell, shell, "/c", line, (char*)NULL)
                                     : _spawnlp(_P_NOWAIT, "cmd.exe", "cmd.exe", "/c", line,
                                                (char*)NULL);
    if (process == -1)
        return -1;
    command->process = (long long)process;
    command->started_ms = platform_clock_ms();
    return 0;
}

int platform_shell_wait(PlatformCommand* command, int timeout_ms, int* status)
{
    HANDLE process = (HANDLE)(intptr_t)command->process;
    DWORD waited = WaitForSingleObject(process, timeout_ms < 0 ? INFINITE : (DWORD)timeout_ms);
    if (waited == WAIT_TIMEOUT)
        return 0;
    DWORD code = 0;
    bool ended = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code) != 0;
    CloseHandle(process);
    *status = ended ? (int)code : -1;
    return 1;
}

// The Windows heap maps blocks of about half a MiB and more on their own
// and decommits freed room by itself: nothing to set.
void platform_return_freed_memory(void)
{
}

unsigned long long platform_thread_self(void)
{
    return (unsigned long long)GetCurrentThreadId();
}

int platform_allowed_cpus(void)
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    int count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != 0) {
        for (DWORD_PTR m = process_mask; m != 0; m &= m - 1)
            count++;
    }
    if (count > 0)
        return count;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (int)info.dwNumberOfProcessors : 1;
}

int platform_rename_file(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0 ? 0 : -1;
}

// The volume and the file index of path, which name one file on Windows;
// false when it cannot be opened.
static bool file_identity(const char* path, BY_HANDLE_FILE_INFORMATION* info)
{
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

bool platform_same_file(const char* a, const char* b)
{
    BY_HANDLE_FILE_INFORMATION first, second;
    return file_identity(a, &first) && file_identity(b, &second)
           && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber
           && first.nFileIndexHigh == second.nFileIndexHigh
           && first.nFileIndexLow == second.nFileIndexLow;
}

int platform_link_file(const char* from, const char* to)
{
    return CreateHardLinkA(to, from, NULL) != 0 ? 0 : -1;
}

int platform_copy_program(const char* from, const char* to)
{
    return CopyFileA(from, to, TRUE) != 0 ? 0 : -1;
}

int platform_exec_program(const char* path)
{
    fflush(NULL);
    // The C runtime joins the arguments into one command line: a path with
    // blanks must be quoted to stay one argument.
    char quoted[MAX_PATH + 3];
    snprintf(quoted, sizeof quoted, "\"%s\"", path);
    intptr_t status = _spawnl(_P_WAIT, path, quoted, (const char*)NULL);
    if (status == -1)
        return -1;
    exit((int)status);
}

int platform_lock_directory(void)
{
    // The handle is inherited by cmd.exe and the sort it starts, and never
    // closed: it lasts as long as the last of them.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    HANDLE directory = CreateFileA(".", FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   &inherited, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (directory != INVALID_HANDLE_VALUE)
        return 0;
    return GetLastError() == ERROR_SHARING_VIOLATION ? -1 : 0;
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

bool platform_name_taken(const char* path)
{
    // The attributes of a link are its own: it counts even when it
    // points nowhere.
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

FILE* platform_create_new(const char* path, bool text)
{
    // CREATE_NEW refuses a name that exists; with FILE_FLAG_OPEN_REPARSE_POINT
    // a link there is the name itself, never what it points to.
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
        return NULL;
    }
    int fd = _open_osfhandle((intptr_t)handle, _O_WRONLY | (text ? _O_TEXT : _O_BINARY));
    if (fd < 0) {
        CloseHandle(handle);
        return NULL;
    }
    FILE* file = _fdopen(fd, text ? "w" : "wb");
    if (file == NULL)
        _close(fd);
    return file;
}

long long platform_file_size(const char* path)
{
    struct _stat64 st;
    if (_stat64(path, &st) != 0)
        return -1;
    return (long long)st.st_size;
}

int platform_seek(FILE* file, long long offset)
{
    return _fseeki64(file, offset, SEEK_SET);
}

long long platform_read_at(int fd, long long offset, void* bytes, size_t length)
{
    HANDLE handle = (HANDLE)_get_osfhandle(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    size_t done = 0;
    while (done < length) {
        // A read at an offset of its own: the handle is synchronous, so
        // the read is done when ReadFile returns.
        OVERLAPPED at;
        memset(&at, 0, sizeof at);
        unsigned long long where = (unsigned long long)offset + done;
        at.Offset = (DWORD)(where & 0xFFFFFFFFu);
        at.OffsetHigh = (DWORD)(where >> 32);
        size_t rest = length - done;
        DWORD want = rest > (1u << 30) ? (DWORD)(1u << 30) : (DWORD)rest;
        DWORD got = 0;
        if (!ReadFile(handle, (char*)bytes + done, want, &got, &at))
            return GetLastError() == ERROR_HANDLE_EOF ? (long long)done : -1;
        if (got == 0)
            break;
        done += got;
    }
    return (long long)done;
}

bool platform_error_is_terminal(void)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// The console: when standard output is a console window the Shift_JIS
// text is written as wide characters, so that it reads right whatever the
// console's code page; a file or a pipe gets the bytes (text mode: CR LF).
enum { CONSOLE_UNKNOWN, CONSOLE_BYTES, CONSOLE_WIDE };
enum { WIDE_BUFFER_SIZE = 2048, SHIFT_JIS_CODE_PAGE = 932 };


// Text of the given code page written to the console handle as wide
// characters; false when it cannot be converted or written (the caller
// writes the bytes then).
static bool write_wide(HANDLE handle, UINT code_page, const char* text, size_t length)
{
    if (length == 0)
        return true;
    if (length > 0x7FFFFFFF)
        return false;
    int wide_length = MultiByteToWideChar(code_page, 0, text, (int)length, NULL, 0);
    if (wide_length <= 0)
        return false;
    wchar_t local[WIDE_BUFFER_SIZE];
    wchar_t* wide = wide_length <= WIDE_BUFFER_SIZE
                        ? local
                        : (wchar_t*)malloc((size_t)wide_length * sizeof(wchar_t));
    if (wide == NULL)
        return false;
    bool done = MultiByteToWideChar(code_page, 0, text, (int)length, wide, wide_length) ==
                wide_length;
    DWORD written = 0;
    if (done)
        done = WriteConsoleW(handle, wide, (DWORD)wide_length, &written, NULL) != 0;
    if (wide != local)
        free(wide);
    return done;
}

// Whether standard output is a console (tested once).
static bool stdout_is_console(void)
{
    if (platform_process()->console_mode == CONSOLE_UNKNOWN) {
        platform_process()->console_handle = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode;
        bool console = platform_process()->console_handle != INVALID_HANDLE_VALUE && platform_process()->console_handle != NULL &&
                       GetConsoleMode(platform_process()->console_handle, &mode) != 0;
        platform_process()->console_mode = console ? CONSOLE_WIDE : CONSOLE_BYTES;
    }
    return platform_process()->console_mode == CONSOLE_WIDE;
}

// Text of code_page on the console, or its bytes to a file or a pipe.
static void write_stdout(UINT code_page, const char* text, size_t length)
{
    platform_progress_end();
    console_line_note(text, length);
    if (stdout_is_console() && write_wide(platform_process()->console_handle, code_page, text, length))
        return;
    fwrite(text, 1, length, stdout);
    fflush(stdout);
}

void platform_console_write(const char* text, size_t length)
{
    write_stdout(SHIFT_JIS_CODE_PAGE, text, length);
}

void platform_write_utf8(const char* text, size_t length)
{
    write_stdout(CP_UTF8, text, length);
}

void platform_write_message(FILE* stream, const char* text, size_t length)
{
    platform_progress_end();
    fflush(stream);
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
    DWORD mode;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 &&
        write_wide(handle, CP_ACP, text, length))
        return;
    fwrite(text, 1, length, stream);
    fflush(stream);
}

struct WorkerSync {
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE changed;
};

WorkerSync* worker_sync_create(void)
{
    WorkerSync* sync = (WorkerSync*)malloc(sizeof *sync);
    if (sync == NULL)
        return NULL;
    InitializeCriticalSection(&sync->lock);
    InitializeConditionVariable(&sync->changed);
    return sync;
}

void worker_sync_destroy(WorkerSync* sync)
{
    DeleteCriticalSection(&sync->lock);
    free(sync);
}

void worker_sync_lock(WorkerSync* sync)
{
    EnterCriticalSection(&sync->lock);
}

void worker_sync_unlock(WorkerSync* sync)
{
    LeaveCriticalSection(&sync->lock);
}

void worker_sync_wait(WorkerSync* sync)
{
    SleepConditionVariableCS(&sync->changed, &sync->lock, INFINITE);
}

void worker_sync_wake_all(WorkerSync* sync)
{
    WakeAllConditionVariable(&sync->changed);
}

struct WindowsThread {
    HANDLE handle;
    void (*run)(void* arg);
    void* arg;
};

// Started with _beginthreadex rather than CreateThread: the job calls the
// C library.
static unsigned __stdcall run_thread(void* arg)
{
    WindowsThread* thread = (WindowsThread*)arg;
    thread->run(thread->arg);
    return 0;
}

bool worker_thread_start(void (*run)(void* arg), void* arg, void** handle)
{
    WindowsThread* thread = (WindowsThread*)malloc(sizeof *thread);
    if (thread == NULL)
        return false;
    thread->run = run;
    thread->arg = arg;
    uintptr_t started = _beginthreadex(NULL, 0, run_thread, thread, 0, NULL);
    if (started == 0) {
        free(thread);
        return false;
    }
    thread->handle = (HANDLE)started;
    *handle = thread;
    return true;
}

void worker_thread_join(void* handle)
{
    WindowsThread* thread = (WindowsThread*)handle;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    free(thread);
}
