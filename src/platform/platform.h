// The operating-system layer: everything the converters need from the
// platform, in one place. platform_posix.cpp and platform_windows.cpp
// implement it; no other file tests the platform.
//
// Paths are Shift_JIS byte strings passed to the system unchanged.
#ifndef DICTBAKE_PLATFORM_H
#define DICTBAKE_PLATFORM_H

#include <cstddef>
#include <cstdio>
#include <ctime>

// Full path of the running executable as the system reports it, into out
// (size bytes, terminated). Returns 0, or -1 when it cannot be had or
// does not fit.
int platform_executable_path(char* out, size_t size);

// Cuts the file name off an executable path in place, leaving the
// directory to change to. Windows: the text before the last backslash
// after the first byte (else empty), with "\" added to a bare "X:".
// POSIX: the same with "/", except that a path whose only "/" is its
// first byte gives "/".
void platform_cut_program_name(char* path);

int platform_change_dir(const char* path);  // 0 or -1

// The absolute path of the current directory into out (size bytes,
// terminated). 0, or -1 when it cannot be had or does not fit.
int platform_current_dir(char* out, size_t size);

// 0 when something of that name exists (*is_dir tells whether it is a
// directory), -1 when the status cannot be read.
int platform_file_status(const char* path, bool* is_dir);

// True when path names a regular file itself: not a directory, a device
// or a link (symbolic link or reparse point).
bool platform_is_plain_file(const char* path);

// True when path names a directory itself, not a link to one.
bool platform_is_plain_dir(const char* path);

// Creates one directory level with the default rights. 0 or -1.
int platform_make_dir(const char* path);

// A directory under path, made when missing (one level): 0; 1 when
// something else stands under that name; -1 when it cannot be made
// (errno says why). The path may end in a separator.
int platform_ensure_dir(const char* path);

int platform_remove_file(const char* path);  // 0 or -1

// Path separators of the settings. Windows: "/" and "\" end a path and
// "\" is appended; POSIX: "/" alone.
extern const char PLATFORM_PATH_SEPARATOR;
bool platform_is_path_separator(char c);

// True for a path that names a root and is never created: "\" or "X:\"
// on Windows, "/" on POSIX.
bool platform_is_root_path(const char* path);

// Writes dir, a separator and name into out (size bytes, terminated).
// The separator is the platform's ("/" on POSIX, "\" on Windows) and is
// left out when dir is empty or ends in a separator, or on Windows is a
// bare drive "X:" (that drive's current directory). On Windows dir is
// read as text of the ANSI code page, the code of file names there, so
// that the second byte of a two-byte character (0x5C in CP932's 表 or ソ)
// is never taken for a backslash. 0, or -1 when it does not fit.
int platform_join_path(const char* dir, const char* name, char* out, size_t size);

// Calls visit with each name in the directory path but "." and "..", in
// the system's order, until visit returns false. 0, or -1 when the
// directory cannot be read (errno says why).
int platform_list_dir(const char* path, bool (*visit)(const char* name, void* arg), void* arg);

// Built-in sort programs, tried in order after SORTCMD; ends with NULL.
extern const char* const PLATFORM_SORT_CANDIDATES[];

// True when every built-in sort program, as the shell runs it, orders
// whole lines in plain byte order (POSIX: LC_ALL=C), so that lines equal
// to it are equal bytes and its output does not depend on the input order.
extern const bool PLATFORM_SORT_BYTE_ORDER;

// Writes the program path into out, quoted for the command shell so that
// it runs exactly that file (POSIX: single quotes, "./" before a name
// without "/"; Windows: double quotes). Returns the length, or -1 when
// the result and its NUL do not fit into size bytes or the path cannot be
// quoted.
int platform_quote_program(const char* path, char* out, size_t size);

// Runs a command line through the command shell and waits for it. On
// POSIX the child runs with LC_ALL=C so that a sort orders plain bytes,
// and the shell runs the command in its own place (exec), so that the
// child is the command itself. A SIGINT or SIGTERM that reaches the
// program while the child runs is passed on to the child; once the child
// has ended, the program ends by that signal as it would have without a
// child (a signal the program ignores stays ignored). Returns the exit
// status of the shell, or -1 when it could not be run or ended by a signal.
int platform_run_shell(const char* command_line);

// A command started through the command shell and not yet waited for.
struct PlatformCommand {
    long long process;    // POSIX: the process id; Windows: the process handle
    long long started_ms;  // platform_clock_ms() when it was started
};

// Most commands that can run at once through platform_shell_start.
enum { PLATFORM_COMMANDS_MAX = 4 };

// Starts a command line as platform_run_shell runs it, without waiting:
// the same shell, environment and signal handling (an ending signal that
// reaches the program while any started command runs is passed on to
// every one of them). 0, or -1 when it cannot be started (then nothing
// runs).
int platform_shell_start(const char* command_line, PlatformCommand* command);

// Waits at most timeout_ms milliseconds (a negative value: until it ends)
// for a started command. Returns 1 once it has ended, with the exit status
// of the shell in *status (-1 when it ended by a signal or cannot be
// waited for); 0 while it still runs. Each started command must be waited
// for until it has ended.
int platform_shell_wait(PlatformCommand* command, int timeout_ms, int* status);

// Milliseconds of a steady clock, for measuring how long things take.
long long platform_clock_ms(void);

// How many processors the process may run on: its affinity mask where the
// system has one (Linux, Windows), else the processors online; at least 1.
int platform_allowed_cpus(void);

// Makes the allocator give every large buffer back to the system when it
// is freed, so that the buffers of one pass or writer do not stay resident
// beside those of the next. Called once, before the first allocation.
void platform_return_freed_memory(void);

// Renames a file, replacing whatever stands under the new name (a link
// there is replaced, not followed). 0 or -1 (Windows refuses renames
// into the directory while platform_lock_directory holds it).
int platform_rename_file(const char* from, const char* to);

// True when both paths name one file: the same inode on one device (POSIX),
// the same file index on one volume (Windows). False when either cannot be
// looked at.
bool platform_same_file(const char* a, const char* b);

// Gives the file from a second name, to, by a hard link. 0, or -1 when to
// exists, the file system or the rights allow no link, or the two lie on
// different devices.
int platform_link_file(const char* from, const char* to);

// Copies the program file from into a new file to that can be run (POSIX:
// rights rwxr-xr-x less the umask). to must not exist. 0, or -1 with no
// file to left behind.
int platform_copy_program(const char* from, const char* to);

// Runs the program at path, with no argument but its path, in place of the
// calling program: it gets the process's standard streams and console, and
// its exit status becomes the process's (POSIX: the process becomes the
// program; Windows: it is started, waited for and its status exited with).
// Returns only when it cannot be started: -1.
int platform_exec_program(const char* path);

// Keeps other runs out of the current directory while this process, and
// the commands it runs through the shell, live: an exclusive lock that
// leaves no file behind, taken on the directory itself. POSIX: flock on
// the directory opened read-only, the descriptor left open across exec so
// that a command still running holds the lock after the program has
// ended. Windows: the directory opened, by an inheritable handle, for
// write access that it does not share, so that a second such opening is
// refused.
// Returns 0 when the lock is held now, or when the directory cannot be
// locked at all (the run then goes on without it); -1 when another
// process holds it.
int platform_lock_directory(void);

// Local time of t, TZ respected. 0 or -1.
int platform_local_time(time_t t, struct tm* out);

// Local time of t in the ctime form "Wed Jan 02 02:03:55 1980\n" (day of
// the month always two digits), into out (at least 32 bytes).
void platform_ctime(time_t t, char* out, size_t size);

// Writes a message to standard output and flushes it. When standard
// output is a file or a pipe the Shift_JIS bytes go out unchanged. When it
// is a terminal the text is shown in the terminal's own character set:
// POSIX converts it to the locale's codeset when that is not Shift_JIS
// (the bytes unchanged when the conversion fails), and to UTF-8 when the
// locale names no character set (LC_ALL, LC_CTYPE and LANG unset or
// empty, or the first set one "C" or "POSIX"); Windows writes it to
// the console as wide characters. A message never ends inside a two-byte
// character, so each one is converted on its own. Any progress text on
// standard error is erased first.
void platform_console_write(const char* text, size_t length);

// Writes UTF-8 text to standard output and flushes it, as
// platform_console_write does with Shift_JIS. Windows shows it on a
// console as wide characters (the console's code page does not matter);
// to a file or a pipe the bytes go out unchanged. POSIX writes the bytes
// unchanged everywhere: a terminal that does not show UTF-8 is the
// locale's business, not the program's.
void platform_write_utf8(const char* text, size_t length);

// Writes a message to stream (stdout or stderr) and flushes it. The text
// is in the system's own code of file names, as the paths of the command
// line come. Windows: the ANSI code page, written to a console as wide
// characters so that it reads right whatever the console's code page;
// a file or a pipe gets the bytes (text mode: CR LF). POSIX: the bytes
// unchanged. Any progress text on standard error is erased first.
void platform_write_message(FILE* stream, const char* text, size_t length);

// Progress of a long step on standard error, only when standard error is
// a terminal (tested once; nothing is written otherwise, and the call
// costs a branch). Shows the share done of total after the cursor, at
// most about four times a second, and moves the cursor back so that the
// open console line goes on where it stood. total <= 0 shows nothing.
void platform_progress_update(long long done, long long total);

// Erases the progress text, if any is shown. Cheap when none is.
void platform_progress_end(void);

// While a command runs whose progress line is open on the console: the
// progress shows the whole seconds since started_ms (platform_clock_ms)
// in place of the share done, from the first second on. Until
// platform_progress_clock_stop, platform_progress_update shows the
// seconds whatever it is given, and platform_progress_tick redraws them.
void platform_progress_clock_start(long long started_ms);
void platform_progress_clock_stop(void);
void platform_progress_tick(void);

// On a terminal (standard error), ends the console line that a message
// left open, so that the next message starts a line of its own; nothing
// when standard error is not a terminal or no line is open. Standard
// output gets no byte of it.
void platform_console_break_line(void);

// Size of a file in bytes, or -1 when its status cannot be read.
long long platform_file_size(const char* path);

// True when standard error is a terminal (console).
bool platform_error_is_terminal(void);

// Creates (or empties) a file for writing without text translation,
// write-only, with rights rw-r--r--. NULL on failure.
FILE* platform_create_binary(const char* path);

// Opens a text file for writing (created or emptied); "\n" is stored as
// the platform's line end. Uses a large buffer. NULL on failure.
FILE* platform_create_text(const char* path);

// True when anything stands under path: a file, a directory or a link,
// even a link that points nowhere (the link itself counts, not what it
// names).
bool platform_name_taken(const char* path);

// Creates path for writing only when nothing stands under that name (a
// link there, even a dangling one, is never followed). text: "\n" is
// stored as the platform's line end; else no text translation. Rights
// rw-r--r-- on POSIX. The stream has the default buffer: callers gather
// their bytes into large writes. NULL when it cannot be created (errno
// EEXIST when the name is taken).
FILE* platform_create_new(const char* path, bool text);

// A file written under a name of its own beside path and renamed over
// path once it is complete, so that whatever stood under path (a file, a
// link to a file anywhere) is replaced, never written through. The name
// is path with PLATFORM_REPLACEMENT_SUFFIX appended, into temp (size
// bytes); a file of that name left by a killed run is removed first.
// Returns the file opened as platform_create_new opens it, or NULL (also
// when a directory, or a link to one, stands under path).
#define PLATFORM_REPLACEMENT_SUFFIX ".dictbake-new"
FILE* platform_create_replacement(const char* path, bool text, char* temp, size_t size);

// After the file of platform_create_replacement is closed: when ok,
// renames temp over path; otherwise (or when the rename fails) removes
// temp. 0 when path now holds the new file, else -1.
int platform_put_replacement(const char* temp, const char* path, bool ok);

// Moves a file opened for reading to byte offset (64 bits). 0 or -1.
int platform_seek(FILE* file, long long offset);

// Reads up to length bytes at byte offset of the file open under the
// descriptor fd (one of the C library's, as open gives it) into bytes,
// without moving the file's position for others: threads may read one
// file side by side. Returns the count read, less only at the end of the
// file, or -1.
long long platform_read_at(int fd, long long offset, void* bytes, size_t length);

// Closes a file written by the program and tells whether everything
// reached it: -1 when a write failed earlier or the close fails, else 0.
int platform_close_checked(FILE* file);

// A thread of its own that runs one job each time it is asked to, so that
// a pass can go on while the job reads or writes the next block. Asked
// for a run, the job works alone on what it was given until the run has
// been waited for. When no thread can be started, each run is done by
// the caller within platform_worker_run, so the work gets done either way.
struct PlatformWorker {
    void* thread;  // NULL without a thread of its own
    void (*job)(void* arg);
    void* arg;
};

// Starts the worker's thread (it waits for the first request).
void platform_worker_start(PlatformWorker* worker, void (*job)(void* arg), void* arg);

// Asks for one run of the job. The run before it must have been waited for.
void platform_worker_run(PlatformWorker* worker);

// Waits until the run asked for is done; returns at once when none is.
void platform_worker_wait(PlatformWorker* worker);

// Waits for the run, ends the thread and releases it.
void platform_worker_stop(PlatformWorker* worker);

// A lock with one condition, for a worker whose one run hands a queue of
// results to the caller through counters of its own (the chunked pass).
// NULL when one cannot be made.
struct PlatformSignal;
PlatformSignal* platform_signal_create(void);
void platform_signal_destroy(PlatformSignal* signal);
void platform_signal_lock(PlatformSignal* signal);
void platform_signal_unlock(PlatformSignal* signal);
// Called with the lock held: releases it, waits for a wake and takes it again.
void platform_signal_wait(PlatformSignal* signal);
void platform_signal_wake(PlatformSignal* signal);

// A number that tells the calling thread from the others while it runs.
unsigned long long platform_thread_self(void);

// True when the worker has a thread of its own (runs are not done by the
// caller within platform_worker_run).
inline bool platform_worker_threaded(const PlatformWorker* worker)
{
    return worker->thread != NULL;
}

// With false, workers started afterwards get no thread of their own, as
// when the system cannot start one: the run's choice on one processor,
// and a test hook.
void platform_set_threads_allowed(bool allowed);

#endif
