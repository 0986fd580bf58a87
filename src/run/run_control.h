// Start and finish of a conversion run.
#ifndef DICTBAKE_RUN_CONTROL_H
#define DICTBAKE_RUN_CONTROL_H

// Takes the start time, moves to the directory of program_path, locks it
// against other runs and logs the start. 0, or -1 after the console-only
// message when the move fails. When another run holds the directory it
// ends the process at once with exit status 1, after a console-only
// message and before it touches any file.
int start_run(const char* program_path);

struct IndexCleanup;

// Waits for the index step's cleanup (when given), writes the closing
// messages and the elapsed time and ends the process: exit status 0 when
// status is 0, else 1. Never returns.
[[noreturn]] void finish_run(int status, IndexCleanup* cleanup = nullptr);

#endif
