// peakrss: runs a command and reports its wall time and the peak resident
// memory of that one process, not of the programs it starts.
//
//   peakrss REPORT_FILE COMMAND [ARG...]
//
// Appends one line to REPORT_FILE:
//   wall_seconds peak_kib exit_status
// and exits with the command's status (128 + signal when it was killed).
//
// The peak is VmHWM of /proc/<pid>/status, read while the process stands at
// its exit under ptrace (PTRACE_O_TRACEEXIT), when its memory still
// exists. Children such as the shell and the sort program that the
// command starts are not traced and not counted: unlike the rusage of
// wait4 or /usr/bin/time, which take the largest of the process and its
// waited-for descendants. Linux only.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static long read_vm_hwm(pid_t pid)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (f == NULL)
        return -1;
    long kib = -1;
    while (fgets(line, sizeof line, f) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0) {
            kib = strtol(line + 6, NULL, 10);
            break;
        }
    }
    fclose(f);
    return kib;
}

static double now_seconds()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: peakrss REPORT_FILE COMMAND [ARG...]\n");
        return 2;
    }
    double start = now_seconds();
    pid_t pid = fork();
    if (pid < 0) {
        perror("peakrss: fork");
        return 2;
    }
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) {
            perror("peakrss: ptrace");
            _exit(127);
        }
        execvp(argv[2], argv + 2);
        perror("peakrss: exec");
        _exit(127);
    }

    long peak = -1;
    int status = 0, result = 0;
    bool options_set = false;
    for (;;) {
        if (waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            perror("peakrss: waitpid");
            return 2;
        }
        if (WIFEXITED(status)) {
            result = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status)) {
            result = 128 + WTERMSIG(status);
            break;
        }
        if (!WIFSTOPPED(status))
            continue;
        int sig = WSTOPSIG(status);
        int deliver = 0;
        if (!options_set && sig == SIGTRAP) {
            // The stop after the first exec: from here on, stop at exit,
            // and report later execs as events rather than as SIGTRAP.
            long options = PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC;
            ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)options);
            options_set = true;
        } else if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
            peak = read_vm_hwm(pid);
        } else if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXEC) {
            // The process became another program; its peak starts anew.
        } else {
            deliver = sig;  // an ordinary signal: pass it on
        }
        ptrace(PTRACE_CONT, pid, NULL, (void*)(long)deliver);
    }
    double wall = now_seconds() - start;

    FILE* report = fopen(argv[1], "a");
    if (report == NULL) {
        perror("peakrss: report file");
        return 2;
    }
    fprintf(report, "%.3f %ld %d\n", wall, peak, result);
    fclose(report);
    return result;
}
