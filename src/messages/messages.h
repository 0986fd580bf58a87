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

#include <cstddef>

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

// Holding, for work done ahead of its turn: messages_hold(slot) makes
// report and log_write keep their messages, each with the slot, in a
// buffer of MESSAGE_HOLD_SIZE bytes, until messages_hold(-1); the slot is
// the message's place in the order of the run. messages_give writes out
// the messages of one slot, in the order they were made, just as they
// would have been written then. A message that does not fit is lost and
// marks its slot full, so that its work can be done again in turn. The
// slot is the calling thread's own: work on another thread holds under a
// slot of its own, once messages_hold_share has been called.
enum { MESSAGE_HOLD_SIZE = 256 * 1024, MESSAGE_HOLD_SLOTS = 32 };

void messages_hold(int slot);

// Makes the hold safe to share between threads (slots 0 to
// MESSAGE_HOLD_SLOTS - 1 then), before a second thread holds. 0, or -1
// when its buffer or lock cannot be had.
int messages_hold_share(void);

// True when a message of slot (of any slot for -1) was lost since slot's
// last messages_drop.
bool messages_hold_full(int slot);

// Writes out the held messages of slot and takes them from the hold.
void messages_give(int slot);

// Forgets the held messages of slot (all slots when slot is -1), and that
// the hold was full.
void messages_drop(int slot);

// Name of the run log in the working directory.
extern const char LOG_FILE_NAME[];

#endif
