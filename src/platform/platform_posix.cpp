// POSIX implementation of the platform layer (Linux first, macOS too).
#include "platform/platform.h"
#include "platform/console_line.h"
#include "platform/process_state.h"
#include "platform/worker_sync.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <iconv.h>
#include <langinfo.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <strings.h>
#include <sys/file.h>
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

int platform_current_dir(char* out, size_t size)
{
    return getcwd(out, size) != NULL ? 0 : -1;
}

int platform_file_status(const char* path, bool* is_dir)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    *is_dir = S_ISDIR(st.st_mode);
    return 0;
}

bool platform_is_plain_file(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool platform_is_plain_dir(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int platform_make_dir(const char* path)
{
    return mkdir(path, 0777) == 0 ? 0 : -1;
}

int platform_ensure_dir(const char* path)
{
    bool is_dir = false;
    if (platform_file_status(path, &is_dir) == 0)
        return is_dir ? 0 : 1;
    return platform_make_dir(path) == 0 ? 0 : -1;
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

int platform_join_path(const char* dir, const char* name, char* out, size_t size)
{
    size_t length = strlen(dir);
    const char* separator = length == 0 || dir[length - 1] == '/' ? "" : "/";
    int n = snprintf(out, size, "%s%s%s", dir, separator, name);
    return n >= 0 && (size_t)n < size ? 0 : -1;
}

int platform_list_dir(const char* path, bool (*visit)(const char* name, void* arg), void* arg)
{
    DIR* dir = opendir(path);
    if (dir == NULL)
        return -1;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (!visit(name, arg))
            break;
    }
    closedir(dir);
    return 0;
}

const char* const PLATFORM_SORT_CANDIDATES[] = {"/usr/bin/sort", "/bin/sort", NULL};

// The child runs with LC_ALL=C.
const bool PLATFORM_SORT_BYTE_ORDER = true;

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


// The handler runs once (SA_RESETHAND), with the signal not blocked
// (SA_NODEFER), so that raising it again ends the program at once.
static void end_shell_children(int signal_number)
{
    for (int i = 0; i < PLATFORM_COMMANDS_MAX; i++) {
        pid_t child = (pid_t)platform_process()->shell_children[i];
        if (child > 0)
            kill(child, signal_number);
    }
    for (int i = 0; i < PLATFORM_COMMANDS_MAX; i++) {
        pid_t child = (pid_t)platform_process()->shell_children[i];
        while (child > 0 && waitpid(child, NULL, 0) < 0 && errno == EINTR) {
        }
    }
    raise(signal_number);
}

static const int ENDING_SIGNALS[ENDING_SIGNAL_COUNT] = {SIGINT, SIGTERM};

// Catches the ending signals that are not ignored; the old actions go
// into old.
static void catch_ending_signals(struct sigaction old[ENDING_SIGNAL_COUNT])
{
    struct sigaction ending;
    memset(&ending, 0, sizeof ending);
    ending.sa_handler = end_shell_children;
    ending.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&ending.sa_mask);
    for (int i = 0; i < ENDING_SIGNAL_COUNT; i++) {
        sigaction(ENDING_SIGNALS[i], NULL, &old[i]);
        if (old[i].sa_handler != SIG_IGN)
            sigaction(ENDING_SIGNALS[i], &ending, NULL);
    }
}

static void restore_ending_signals(const struct sigaction old[ENDING_SIGNAL_COUNT])
{
    for (int i = 0; i < ENDING_SIGNAL_COUNT; i++)
        sigaction(ENDING_SIGNALS[i], &old[i], NULL);
}

static void block_ending_signals(sigset_t* old_mask)
{
    sigset_t ending_set;
    sigemptyset(&ending_set);
    for (int signal_number : ENDING_SIGNALS)
        sigaddset(&ending_set, signal_number);
    pthread_sigmask(SIG_BLOCK, &ending_set, old_mask);
}

enum { SHELL_LINE_SIZE = 8192, SHELL_ENVIRONMENT_MAX = 4096 };

extern char** environ;

// The environment of the shell: the program's with LC_ALL=C, so that a
// sort orders plain bytes. Made before the fork: the child of a process
// with threads may only call what is safe in a signal handler.
static char** shell_environment(char** out, int size)
{
    static const char C_LOCALE[] = "LC_ALL=C";
    int n = 0;
    for (char** e = environ; e != NULL && *e != NULL && n + 2 < size; e++) {
        if (strncmp(*e, "LC_ALL=", 7) != 0)
            out[n++] = *e;
    }
    out[n++] = (char*)C_LOCALE;  // execle does not write it
    out[n] = NULL;
    return out;
}

static void set_child_slot(pid_t from, pid_t to)
{
    for (int i = 0; i < PLATFORM_COMMANDS_MAX; i++) {
        if ((pid_t)platform_process()->shell_children[i] == from) {
            platform_process()->shell_children[i] = to;
            return;
        }
    }
}

int platform_shell_start(const char* command_line, PlatformCommand* command)
{
    char line[SHELL_LINE_SIZE];
    int length = snprintf(line, sizeof line, "exec %s", command_line);
    if (length < 0 || length >= (int)sizeof line || platform_process()->shell_child_count >= PLATFORM_COMMANDS_MAX)
        return -1;
    char* environment[SHELL_ENVIRONMENT_MAX];
    shell_environment(environment, SHELL_ENVIRONMENT_MAX);

    // The ending signals wait while the child is started and known.
    sigset_t old_mask;
    block_ending_signals(&old_mask);
    if (platform_process()->shell_child_count == 0)
        catch_ending_signals(platform_process()->old_actions);

    fflush(NULL);
    pid_t child = fork();
    if (child == 0) {
        restore_ending_signals(platform_process()->old_actions);
        pthread_sigmask(SIG_SETMASK, &old_mask, NULL);
        execle("/bin/sh", "sh", "-c", line, (char*)NULL, environment);
        _exit(127);
    }
    if (child > 0) {
        set_child_slot(0, child);
        platform_process()->shell_child_count++;
    } else if (platform_process()->shell_child_count == 0) {
        restore_ending_signals(platform_process()->old_actions);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, NULL);
    if (child < 0)
        return -1;
    command->process = child;
    command->started_ms = platform_clock_ms();
    return 0;
}

// Forgets an ended child; the signals go back to their old actions after
// the last one.
static void forget_child(pid_t child)
{
    sigset_t old_mask;
    block_ending_signals(&old_mask);
    set_child_slot(child, 0);
    if (--platform_process()->shell_child_count == 0)
        restore_ending_signals(platform_process()->old_actions);
    pthread_sigmask(SIG_SETMASK, &old_mask, NULL);
}

enum { WAIT_STEP_MS = 10 };

int platform_shell_wait(PlatformCommand* command, int timeout_ms, int* status)
{
    pid_t child = (pid_t)command->process;
    long long until = platform_clock_ms() + timeout_ms;
    int raw = 0;
    for (;;) {
        pid_t got = waitpid(child, &raw, timeout_ms < 0 ? 0 : WNOHANG);
        if (got == child)
            break;
        if (got < 0 && errno != EINTR) {
            forget_child(child);
            *status = -1;
            return 1;
        }
        if (got == 0) {
            long long left = until - platform_clock_ms();
            if (left <= 0)
                return 0;
            usleep((useconds_t)(left < (long long)WAIT_STEP_MS ? left : (long long)WAIT_STEP_MS) * 1000);
        }
    }
    forget_child(child);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return 1;
}

unsigned long long platform_thread_self(void)
{
    return (unsigned long long)pthread_self();
}

int platform_allowed_cpus(void)
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (int)online : 1;
}

int platform_rename_file(const char* from, const char* to)
{
    return rename(from, to) == 0 ? 0 : -1;
}

bool platform_same_file(const char* a, const char* b)
{
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

int platform_link_file(const char* from, const char* to)
{
    return link(from, to) == 0 ? 0 : -1;
}

enum { COPY_BUFFER_SIZE = 64 << 10 };

// Writes all of length bytes; false when a write fails.
static bool write_all(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= (size_t)n;
    }
    return true;
}

int platform_copy_program(const char* from, const char* to)
{
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (out < 0) {
        close(in);
        return -1;
    }
    char buffer[COPY_BUFFER_SIZE];
    bool copied = true;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        if (!write_all(out, buffer, (size_t)n)) {
            copied = false;
            break;
        }
    }
    close(in);
    if (close(out) != 0)
        copied = false;
    if (!copied)
        unlink(to);
    return copied ? 0 : -1;
}

int platform_exec_program(const char* path)
{
    fflush(NULL);
    char* const arguments[] = {(char*)path, NULL};
    execv(path, arguments);
    return -1;
}

int platform_lock_directory(void)
{
    // No O_CLOEXEC: the shell and the command it runs inherit the
    // descriptor, and the lock with it.
    int fd = open(".", O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return 0;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? -1 : 0;
    }
    return 0;  // the descriptor stays open to the end of the process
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

bool platform_name_taken(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

FILE* platform_create_new(const char* path, bool text)
{
    // With O_CREAT, O_EXCL refuses any name that exists, a symbolic link
    // included, whatever it points to.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return NULL;
    FILE* file = fdopen(fd, text ? "w" : "wb");
    if (file == NULL)
        close(fd);
    return file;
}

long long platform_file_size(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    return (long long)st.st_size;
}

int platform_seek(FILE* file, long long offset)
{
    return fseeko(file, (off_t)offset, SEEK_SET);
}

long long platform_read_at(int fd, long long offset, void* bytes, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t got = pread(fd, (char*)bytes + done, length - done, (off_t)(offset + (long long)done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += (size_t)got;
    }
    return (long long)done;
}

bool platform_error_is_terminal(void)
{
    return isatty(STDERR_FILENO) == 1;
}

// The console: standard output, converted for a terminal whose locale
// does not use Shift_JIS. Decided once, at the first message.
enum { CONSOLE_UNKNOWN, CONSOLE_BYTES, CONSOLE_CONVERT };
enum { CONVERT_BUFFER_SIZE = 4096 };


static bool is_shift_jis_name(const char* codeset)
{
    static const char* const names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS",      "CP932", "MS932",
                                        "WINDOWS-31J", "CSSHIFTJIS", "MS_KANJI", "PCK",   NULL};
    for (int i = 0; names[i] != NULL; i++) {
        if (strcasecmp(codeset, names[i]) == 0)
            return true;
    }
    return false;
}

// The locale for character types that the environment names: the first
// of LC_ALL, LC_CTYPE and LANG that is set and not empty, as for
// setlocale; NULL when none is.
static const char* locale_name(void)
{
    static const char* const variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* variable : variables) {
        const char* value = getenv(variable);
        if (value != NULL && value[0] != '\0')
            return value;
    }
    return NULL;
}

// The codeset of the user's locale. The program itself keeps the "C"
// locale, so the locale is switched only for this query. A locale that
// is not installed still names its codeset ("en_US.UTF-8" without the
// locale generated): then the name's part after "." is taken.
static void locale_codeset(char* out, size_t size)
{
    out[0] = '\0';
    const char* current = setlocale(LC_CTYPE, NULL);
    char saved[256];
    snprintf(saved, sizeof saved, "%s", current != NULL ? current : "C");
    if (setlocale(LC_CTYPE, "") != NULL) {
        snprintf(out, size, "%s", nl_langinfo(CODESET));
    } else {
        const char* name = locale_name();
        const char* dot = name != NULL ? strchr(name, '.') : NULL;
        if (dot != NULL)
            snprintf(out, size, "%.*s", (int)strcspn(dot + 1, "@"), dot + 1);
    }
    setlocale(LC_CTYPE, saved);
}

// True when the environment names no locale for character types, or
// only "C" or "POSIX", whose character set is ASCII.
static bool locale_names_no_codeset(void)
{
    const char* name = locale_name();
    return name == NULL || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0;
}

// A terminal whose locale names no character set gets UTF-8, which nearly
// every terminal shows: ASCII cannot show a Japanese message at all.
static void choose_console_mode(void)
{
    platform_process()->console_mode = CONSOLE_BYTES;
    if (isatty(STDOUT_FILENO) != 1)
        return;
    char codeset[128];
    if (locale_names_no_codeset())
        snprintf(codeset, sizeof codeset, "UTF-8");
    else
        locale_codeset(codeset, sizeof codeset);
    if (codeset[0] == '\0' || is_shift_jis_name(codeset))
        return;
    platform_process()->console_converter = iconv_open(codeset, "CP932");
    if (platform_process()->console_converter != (iconv_t)-1)
        platform_process()->console_mode = CONSOLE_CONVERT;
}

// Converts the whole message into out (size bytes); the converted length,
// or -1 when some byte cannot be converted or out is too small.
static long convert_message(const char* text, size_t length, char* out, size_t size)
{
    iconv(platform_process()->console_converter, NULL, NULL, NULL, NULL);
    char* in = (char*)text;
    size_t in_left = length;
    char* to = out;
    size_t to_left = size;
    if (iconv(platform_process()->console_converter, &in, &in_left, &to, &to_left) == (size_t)-1)
        return -1;
    if (iconv(platform_process()->console_converter, NULL, NULL, &to, &to_left) == (size_t)-1)
        return -1;
    return (long)(size - to_left);
}

void platform_console_write(const char* text, size_t length)
{
    platform_progress_end();
    console_line_note(text, length);
    if (platform_process()->console_mode == CONSOLE_UNKNOWN)
        choose_console_mode();
    if (platform_process()->console_mode == CONSOLE_CONVERT) {
        // Every Shift_JIS byte becomes at most four bytes of any codeset.
        char local[CONVERT_BUFFER_SIZE];
        size_t size = length * 4 + 16;
        char* out = size <= sizeof local ? local : (char*)malloc(size);
        long converted = out != NULL ? convert_message(text, length, out, size) : -1;
        if (converted >= 0) {
            fwrite(out, 1, (size_t)converted, stdout);
            fflush(stdout);
        }
        if (out != local)
            free(out);
        if (converted >= 0)
            return;
    }
    fwrite(text, 1, length, stdout);
    fflush(stdout);
}

void platform_write_utf8(const char* text, size_t length)
{
    platform_progress_end();
    console_line_note(text, length);
    fwrite(text, 1, length, stdout);
    fflush(stdout);
}

void platform_write_message(FILE* stream, const char* text, size_t length)
{
    platform_progress_end();
    fwrite(text, 1, length, stream);
    fflush(stream);
}

struct WorkerSync {
    pthread_mutex_t lock;
    pthread_cond_t changed;
};

WorkerSync* worker_sync_create(void)
{
    WorkerSync* sync = (WorkerSync*)malloc(sizeof *sync);
    if (sync == NULL)
        return NULL;
    if (pthread_mutex_init(&sync->lock, NULL) != 0) {
        free(sync);
        return NULL;
    }
    if (pthread_cond_init(&sync->changed, NULL) != 0) {
        pthread_mutex_destroy(&sync->lock);
        free(sync);
        return NULL;
    }
    return sync;
}

void worker_sync_destroy(WorkerSync* sync)
{
    pthread_cond_destroy(&sync->changed);
    pthread_mutex_destroy(&sync->lock);
    free(sync);
}

void worker_sync_lock(WorkerSync* sync)
{
    pthread_mutex_lock(&sync->lock);
}

void worker_sync_unlock(WorkerSync* sync)
{
    pthread_mutex_unlock(&sync->lock);
}

void worker_sync_wait(WorkerSync* sync)
{
    pthread_cond_wait(&sync->changed, &sync->lock);
}

void worker_sync_wake_all(WorkerSync* sync)
{
    pthread_cond_broadcast(&sync->changed);
}

// glibc serves a request of at least the mmap threshold with a mapping of
// its own and unmaps it on free, but by default it raises the threshold to
// the size of each such block freed (and the heap's trim threshold to
// twice that): after the first pass's batches are freed, the next passes'
// buffers come from the heap, and what they free stays resident. A fixed
// threshold keeps every buffer of more than 256 KiB in a mapping of its own.
// The text readers' buffers (128 KiB) stay in the heap: with a mapping each,
// every run was 7-13 % slower (docs/performance.md, seventh round).
enum { MMAP_THRESHOLD = 256 << 10 };

void platform_return_freed_memory(void)
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
#endif
}

// The workers' deepest calls take a few tens of KiB of stack at most (a
// line read with its buffers, a conversion, a write); the default is the process's stack
// limit, 8 MiB, which is only reserved, but costs a huge page's worth of
// memory where the system backs every mapping with huge pages.
enum { WORKER_STACK_SIZE = 256 << 10 };

struct PosixThread {
    pthread_t id;
    void (*run)(void* arg);
    void* arg;
};

static void* run_thread(void* arg)
{
    PosixThread* thread = (PosixThread*)arg;
    thread->run(thread->arg);
    return NULL;
}

bool worker_thread_start(void (*run)(void* arg), void* arg, void** handle)
{
    PosixThread* thread = (PosixThread*)malloc(sizeof *thread);
    if (thread == NULL)
        return false;
    thread->run = run;
    thread->arg = arg;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        free(thread);
        return false;
    }
    pthread_attr_setstacksize(&attributes, WORKER_STACK_SIZE);
    int started = pthread_create(&thread->id, &attributes, run_thread, thread);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        free(thread);
        return false;
    }
    *handle = thread;
    return true;
}

void worker_thread_join(void* handle)
{
    PosixThread* thread = (PosixThread*)handle;
    pthread_join(thread->id, NULL);
    free(thread);
}
