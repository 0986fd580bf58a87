// What the platform keeps for the whole process, in one record that
// platform_common.cpp holds: the console (its progress text, whether its
// last line is open, how text reaches it), whether workers get threads of
// their own, and on POSIX the shell children that an ending signal ends.
// The system makes each of these one per process: one console, one set of
// signal actions, one environment for the children. Only the platform's
// own files include this header.
#ifndef DICTBAKE_PLATFORM_PROCESS_STATE_H
#define DICTBAKE_PLATFORM_PROCESS_STATE_H

#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <iconv.h>
#endif

enum { ENDING_SIGNAL_COUNT = 2 };  // SIGINT, SIGTERM (POSIX)

struct ProcessState {
    // The progress text on the console (platform_common.cpp).
    int progress_terminal = -1;          // unknown until the first update
    int progress_shown = 0;              // width of the text on the terminal
    int progress_percent = -1;           // none drawn
    long long progress_drawn_at = 0;
    long long progress_seconds = -1;     // the last seconds drawn
    long long progress_clock_from = -1;  // while a command runs
    bool console_line_open;         // the last console message left its line open
    bool threads_forbidden;         // workers started get no thread of their own
    int console_mode;               // how text reaches the console: 0 until known
#if defined(_WIN32)
    HANDLE console_handle;
#else
    iconv_t console_converter;
    // The commands started and not yet waited for, 0 in a free slot: a
    // SIGINT or SIGTERM ends them before it ends the program.
    volatile sig_atomic_t shell_children[PLATFORM_COMMANDS_MAX];
    int shell_child_count;
    // The actions of the ending signals from before the first started command.
    struct sigaction old_actions[ENDING_SIGNAL_COUNT];
#endif
};

// The process's record.
ProcessState* platform_process(void);

#endif
