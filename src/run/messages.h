// The two message channels of the run.
//
// report: the console (standard output, flushed at once) and the run log.
// log_write: the run log only.
//
// The log is "dictbake.log" in the current directory, opened for appending
// in text mode for each message and closed right after it. A message is
// written exactly as formatted: no prefix, no time stamp, no added line
// end. A message longer than the 512-byte message buffer is formatted
// again into a buffer of its own size, so nothing is cut. Failures of the
// console or the log are ignored.
#ifndef DICTBAKE_MESSAGES_H
#define DICTBAKE_MESSAGES_H

#if defined(__GNUC__)
#define DICTBAKE_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define DICTBAKE_PRINTF(f, a)
#endif

void report(const char* format, ...) DICTBAKE_PRINTF(1, 2);
void log_write(const char* format, ...) DICTBAKE_PRINTF(1, 2);

// The console alone, for the messages of a run that never began: it did
// not reach its working directory, or another run holds it.
void console_write(const char* format, ...) DICTBAKE_PRINTF(1, 2);

// Name of the run log in the working directory.
extern const char LOG_FILE_NAME[];

#endif
