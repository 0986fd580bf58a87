// The parts of the platform layer that standard C++ covers everywhere.
#include "platform/platform.h"
#include "platform/console_line.h"
#include "platform/process_state.h"
#include "platform/worker_sync.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds the system-independent half of the platform layer on primitives that each system
// supplies: starting and waiting for a command, terminal test, renaming, and the lock and thread
// behind a worker. Progress drawing keeps what it last showed in one process-wide record, so each
// later draw knows how much to cover and when to stay silent. Replacement files go from creation
// under a temporary name, through a checked close, to a rename over the target. Workers hand one
// job at a time to a thread through a flag guarded by a lock, and run it in the caller when there
// is no thread.
enum { OUTPUT_BUFFER_SIZE = 1 << 18 };

// Both systems run a command line by starting it and waiting for its end.
int platform_run_shell(const char* command_line)
{
    PlatformCommand command;
    if (platform_shell_start(command_line, &command) != 0)
        return -1;
    int status = -1;
    // The negative timeout makes the wait last until the command has ended, so no loop is needed
    // here.
    platform_shell_wait(&command, -1, &status);
    return status;
}

// The names come from fixed tables, so the text stays English whatever the locale. When the local
// time cannot be had, a placeholder of the same layout, line end included, is written.
void platform_ctime(time_t t, char* out, size_t size)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local;
    if (platform_local_time(t, &local) != 0) {
        snprintf(out, size, "??? ??? ?? ??:??:?? ????\n");
        return;
    }
    // The remainders keep a too large weekday or month inside its table. tm_year counts from 1900,
    // so 80 prints as 1980.
    snprintf(out, size, "%s %s %02d %02d:%02d:%02d %d\n", days[local.tm_wday % 7],
             months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
             local.tm_sec, local.tm_year + 1900);
}

// The progress text is " NNN%" (the share done) or "   Ns" (seconds of a
// running command), followed by as many backspaces, drawn after whatever
// the open console line shows; erasing writes blanks over it and backs up
// again.
enum { PROGRESS_TEXT_SIZE = 24, PROGRESS_INTERVAL_MS = 250 };

// The one record of the process (process_state.h).
static ProcessState s_process;

ProcessState* platform_process(void)
{
    return &s_process;
}

long long platform_clock_ms(void)
{
    using namespace std::chrono;
    return (long long)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static bool progress_on_terminal(void)
{
    // A negative value means not tested yet; the answer is then kept as 0 or 1, so the terminal is
    // asked once.
    if (s_process.progress_terminal < 0)
        s_process.progress_terminal = platform_error_is_terminal() ? 1 : 0;
    return s_process.progress_terminal == 1;
}

// Draws text over what is shown (blanks over the rest of a wider one)
// and backs up to where the console line goes on.
static void progress_write(const char* text)
{
    char line[3 * PROGRESS_TEXT_SIZE];
    int width = (int)strlen(text);
    // Covers the wider of the new and old text. With " 100%" shown (5 wide) and "" to write, five
    // blanks and five backspaces go out and progress_shown becomes 0.
    int cover = width > s_process.progress_shown ? width : s_process.progress_shown;
    int n = snprintf(line, sizeof line, "%-*s", cover, text);
    for (int i = 0; i < cover && n + 1 < (int)sizeof line; i++)
        line[n++] = '\b';
    line[n] = '\0';
    fputs(line, stderr);
    fflush(stderr);
    s_process.progress_shown = width;
}

// The seconds of the running command, once a whole second has passed
// and when they changed.
static void progress_draw_seconds(long long now)
{
    // Whole seconds, rounded down: 2999 ms after the start shows 2, and 999 ms shows nothing yet.
    long long seconds = (now - s_process.progress_clock_from) / 1000;
    if (seconds < 1 || seconds == s_process.progress_seconds)
        return;
    char text[PROGRESS_TEXT_SIZE];
    snprintf(text, sizeof text, " %3llds", seconds);
    progress_write(text);
    s_process.progress_seconds = seconds;
    s_process.progress_drawn_at = now;
}

void platform_progress_update(long long done, long long total)
{
    if (s_process.progress_terminal == 0 || !progress_on_terminal())
        return;
    // A running clock takes precedence even over a total of 0, so this test must stay ahead of the
    // one on total.
    if (s_process.progress_clock_from >= 0) {
        progress_draw_seconds(platform_clock_ms());
        return;
    }
    if (total <= 0)
        return;
    if (done < 0)
        done = 0;
    // Testing done against total first caps the share at 100; otherwise it rounds down, so 2 of 3
    // gives 66.
    int percent = done >= total ? 100 : (int)(done * 100 / total);
    if (percent == s_process.progress_percent)
        return;
    long long now = platform_clock_ms();
    // The first text is drawn at once and only redraws are held back. A skipped percentage is not
    // recorded, so the next call tries again.
    if (s_process.progress_shown > 0 && now - s_process.progress_drawn_at < PROGRESS_INTERVAL_MS)
        return;
    char text[PROGRESS_TEXT_SIZE];
    snprintf(text, sizeof text, " %3d%%", percent);
    progress_write(text);
    s_process.progress_percent = percent;
    s_process.progress_drawn_at = now;
}

void platform_progress_end(void)
{
    // Both are reset even when nothing is shown, so the next step draws its first value though it
    // equals the last one drawn.
    s_process.progress_percent = -1;
    s_process.progress_seconds = -1;
    if (s_process.progress_shown == 0)
        return;
    progress_write("");
}

void platform_progress_clock_start(long long started_ms)
{
    s_process.progress_clock_from = started_ms;
    s_process.progress_seconds = -1;
}

void platform_progress_clock_stop(void)
{
    // Only ends the clock mode; seconds already on the screen stay until platform_progress_end or
    // a later draw covers them.
    s_process.progress_clock_from = -1;
}

void platform_progress_tick(void)
{
    if (s_process.progress_clock_from >= 0 && s_process.progress_terminal != 0 && progress_on_terminal())
        progress_draw_seconds(platform_clock_ms());
}

void console_line_note(const char* text, size_t length)
{
    // An empty message leaves the line as it was, and the test also keeps the index from going
    // below 0.
    if (length > 0)
        s_process.console_line_open = text[length - 1] != '\n';
}

void platform_console_break_line(void)
{
    if (!s_process.console_line_open || s_process.progress_terminal == 0 || !progress_on_terminal())
        return;
    // The progress text stands after the open line, so it must be erased before the line end moves
    // the cursor away from it.
    platform_progress_end();
    fputs("\n", stderr);
    fflush(stderr);
    s_process.console_line_open = false;
}

FILE* platform_create_text(const char* path)
{
    FILE* file = fopen(path, "w");
    // The buffer has to be set before anything is written to the stream; with NULL the C library
    // provides the memory itself.
    if (file != NULL)
        setvbuf(file, NULL, _IOFBF, OUTPUT_BUFFER_SIZE);
    return file;
}

FILE* platform_create_replacement(const char* path, bool text, char* temp, size_t size)
{
    int length = snprintf(temp, size, "%s" PLATFORM_REPLACEMENT_SUFFIX, path);
    // snprintf returns the length the whole name needs, so a result of size or more means temp
    // holds a cut name, which must not be created or removed.
    if (length < 0 || (size_t)length >= size) {
        errno = ENAMETOOLONG;
        return NULL;
    }
    bool is_dir = false;
    if (platform_file_status(path, &is_dir) == 0 && is_dir) {
        errno = EISDIR;  // no file can take the place of a directory
        return NULL;
    }
    FILE* file = platform_create_new(temp, text);
    // Only a taken name leads to removal and a second try, and there is just one; any other
    // failure returns NULL.
    if (file == NULL && errno == EEXIST && platform_remove_file(temp) == 0)
        file = platform_create_new(temp, text);  // left by a run that was stopped
    return file;
}

int platform_put_replacement(const char* temp, const char* path, bool ok)
{
    if (ok && platform_rename_file(temp, path) == 0)
        return 0;
    platform_remove_file(temp);
    return -1;
}

int platform_close_checked(FILE* file)
{
    // The error flag must be read before fclose, after which the stream is gone. The close is made
    // even after a failure, so the stream is released either way.
    bool failed = ferror(file) != 0;
    if (fflush(file) != 0)
        failed = true;
    if (fclose(file) != 0)
        failed = true;
    return failed ? -1 : 0;
}

// A worker's thread and its handshake: asked is set to request a run and
// cleared by the thread when the run is done; quit ends the thread.
struct WorkerThread {
    // Its lock guards asked and quit, which both threads read and write.
    WorkerSync* sync;
    void* handle;
    bool asked;
    bool quit;
};

static void run_worker(void* arg)
{
    PlatformWorker* worker = (PlatformWorker*)arg;
    WorkerThread* thread = (WorkerThread*)worker->thread;
    worker_sync_lock(thread->sync);
    for (;;) {
        // The condition is tested again after each wake, because one wake reaches all waiters,
        // whichever side it was meant for.
        while (!thread->asked && !thread->quit)
            worker_sync_wait(thread->sync);
        if (!thread->asked)
            break;
        // The job runs without the lock, so the caller is free meanwhile; asked stays true until
        // it returns, which is what keeps platform_worker_wait waiting.
        worker_sync_unlock(thread->sync);
        worker->job(worker->arg);
        worker_sync_lock(thread->sync);
        thread->asked = false;
        worker_sync_wake_all(thread->sync);
    }
    worker_sync_unlock(thread->sync);
}

void platform_set_threads_allowed(bool allowed)
{
    s_process.threads_forbidden = !allowed;
}

// The thread is given the address of worker, not a copy, so the struct must stay in place until
// platform_worker_stop.
void platform_worker_start(PlatformWorker* worker, void (*job)(void* arg), void* arg)
{
    worker->job = job;
    worker->arg = arg;
    worker->thread = NULL;
    if (s_process.threads_forbidden)
        return;
    WorkerThread* thread = (WorkerThread*)malloc(sizeof *thread);
    if (thread == NULL)
        return;
    thread->asked = false;
    thread->quit = false;
    thread->sync = worker_sync_create();
    if (thread->sync == NULL) {
        free(thread);
        return;
    }
    // Set before the thread starts, because run_worker reads it right away; a failed start sets it
    // back to NULL, which makes later runs happen in the caller.
    worker->thread = thread;
    if (!worker_thread_start(run_worker, worker, &thread->handle)) {
        worker->thread = NULL;
        worker_sync_destroy(thread->sync);
        free(thread);
    }
}

void platform_worker_run(PlatformWorker* worker)
{
    WorkerThread* thread = (WorkerThread*)worker->thread;
    if (thread == NULL) {
        worker->job(worker->arg);
        return;
    }
    worker_sync_lock(thread->sync);
    // With a thread this only posts the request and returns; the result may be used after
    // platform_worker_wait.
    thread->asked = true;
    worker_sync_wake_all(thread->sync);
    worker_sync_unlock(thread->sync);
}

// Waits, with the lock held, until the run asked for is done.
static void wait_for_run(WorkerThread* thread)
{
    while (thread->asked)
        worker_sync_wait(thread->sync);
}

void platform_worker_wait(PlatformWorker* worker)
{
    WorkerThread* thread = (WorkerThread*)worker->thread;
    if (thread == NULL)
        return;
    worker_sync_lock(thread->sync);
    wait_for_run(thread);
    worker_sync_unlock(thread->sync);
}

void platform_worker_stop(PlatformWorker* worker)
{
    WorkerThread* thread = (WorkerThread*)worker->thread;
    if (thread == NULL)
        return;
    worker_sync_lock(thread->sync);
    // The pending run is finished before quit is set, and the thread is joined before the lock it
    // uses is destroyed.
    wait_for_run(thread);
    thread->quit = true;
    worker_sync_wake_all(thread->sync);
    worker_sync_unlock(thread->sync);
    worker_thread_join(thread->handle);
    worker_sync_destroy(thread->sync);
    free(thread);
    // With NULL here, a further wait or stop returns at once.
    worker->thread = NULL;
}

PlatformSignal* platform_signal_create(void)
{
    // A signal is a WorkerSync under another type name, so the functions below only cast it back.
    return (PlatformSignal*)worker_sync_create();
}

void platform_signal_destroy(PlatformSignal* signal)
{
    worker_sync_destroy((WorkerSync*)signal);
}

void platform_signal_lock(PlatformSignal* signal)
{
    worker_sync_lock((WorkerSync*)signal);
}

void platform_signal_unlock(PlatformSignal* signal)
{
    worker_sync_unlock((WorkerSync*)signal);
}

void platform_signal_wait(PlatformSignal* signal)
{
    // As in run_worker, the caller should test its own counters again after each return, since a
    // wake says only that something may have changed.
    worker_sync_wait((WorkerSync*)signal);
}

void platform_signal_wake(PlatformSignal* signal)
{
    worker_sync_wake_all((WorkerSync*)signal);
}
