// The parts of the platform layer that standard C++ covers everywhere.
#include "platform/platform.h"
#include "platform/worker_sync.h"

#include <chrono>
#include <cstdlib>

enum { OUTPUT_BUFFER_SIZE = 1 << 18 };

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
    snprintf(out, size, "%s %s %02d %02d:%02d:%02d %d\n", days[local.tm_wday % 7],
             months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
             local.tm_sec, local.tm_year + 1900);
}

// The progress text is " NNN%" followed by as many backspaces, drawn
// after whatever the open console line shows; erasing writes blanks over
// it and backs up again.
enum { PROGRESS_WIDTH = 5, PROGRESS_INTERVAL_MS = 250 };

static int progress_terminal = -1;  // unknown until the first update
static bool progress_shown = false;
static int progress_percent = -1;
static std::chrono::steady_clock::time_point progress_drawn_at;

// text is at most PROGRESS_WIDTH characters wide.
static void progress_write(const char* text)
{
    char line[4 * PROGRESS_WIDTH];
    snprintf(line, sizeof line, "%.5s\b\b\b\b\b", text);
    fputs(line, stderr);
    fflush(stderr);
}

void platform_progress_update(long long done, long long total)
{
    if (progress_terminal == 0)
        return;
    if (progress_terminal < 0) {
        progress_terminal = platform_error_is_terminal() ? 1 : 0;
        if (progress_terminal == 0)
            return;
    }
    if (total <= 0)
        return;
    if (done < 0)
        done = 0;
    int percent = done >= total ? 100 : (int)(done * 100 / total);
    if (percent == progress_percent)
        return;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (progress_shown && now - progress_drawn_at < std::chrono::milliseconds(PROGRESS_INTERVAL_MS))
        return;
    char text[PROGRESS_WIDTH + 8];
    snprintf(text, sizeof text, " %3d%%", percent);
    progress_write(text);
    progress_shown = true;
    progress_percent = percent;
    progress_drawn_at = now;
}

void platform_progress_end(void)
{
    progress_percent = -1;
    if (!progress_shown)
        return;
    progress_write("     ");
    progress_shown = false;
}

FILE* platform_create_text(const char* path)
{
    FILE* file = fopen(path, "w");
    if (file != NULL)
        setvbuf(file, NULL, _IOFBF, OUTPUT_BUFFER_SIZE);
    return file;
}

int platform_close_checked(FILE* file)
{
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
        while (!thread->asked && !thread->quit)
            worker_sync_wait(thread->sync);
        if (!thread->asked)
            break;
        worker_sync_unlock(thread->sync);
        worker->job(worker->arg);
        worker_sync_lock(thread->sync);
        thread->asked = false;
        worker_sync_wake_all(thread->sync);
    }
    worker_sync_unlock(thread->sync);
}

static bool s_threads_allowed = true;

void platform_set_threads_allowed(bool allowed)
{
    s_threads_allowed = allowed;
}

void platform_worker_start(PlatformWorker* worker, void (*job)(void* arg), void* arg)
{
    worker->job = job;
    worker->arg = arg;
    worker->thread = NULL;
    if (!s_threads_allowed)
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
    wait_for_run(thread);
    thread->quit = true;
    worker_sync_wake_all(thread->sync);
    worker_sync_unlock(thread->sync);
    worker_thread_join(thread->handle);
    worker_sync_destroy(thread->sync);
    free(thread);
    worker->thread = NULL;
}
