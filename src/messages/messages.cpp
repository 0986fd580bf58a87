// report and log_write: format once, then console and/or log.
#include "messages/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

const char LOG_FILE_NAME[] = "dictbake.log";

enum { MESSAGE_BUFFER_SIZE = 512 };

static void append_to_log(const char* text, size_t length)
{
    FILE* log = fopen(LOG_FILE_NAME, "a");
    if (log == NULL)
        return;
    fwrite(text, 1, length, log);
    fclose(log);
}

// Formats into buffer, or into a heap buffer when the text is longer;
// *owned is set when the caller must free the result. Returns NULL when
// formatting fails.
static char* format_message(char* buffer, const char* format, va_list args, int* length,
                            bool* owned)
{
    va_list again;
    va_copy(again, args);
    int needed = vsnprintf(buffer, MESSAGE_BUFFER_SIZE, format, args);
    *owned = false;
    if (needed < 0) {
        va_end(again);
        return NULL;
    }
    char* text = buffer;
    if (needed >= MESSAGE_BUFFER_SIZE) {
        text = (char*)malloc((size_t)needed + 1);
        if (text == NULL) {
            needed = MESSAGE_BUFFER_SIZE - 1;  // keep what fitted
            text = buffer;
        } else {
            vsnprintf(text, (size_t)needed + 1, format, again);
            *owned = true;
        }
    }
    va_end(again);
    *length = needed;
    return text;
}

enum { TO_CONSOLE = 1, TO_LOG = 2 };

// The held messages: each one its slot and channels (a byte each), its
// length (four bytes, native order) and its text, in the order they were
// made.
enum { HELD_HEADER_SIZE = 6 };

// The hold of the run: a thread holds under a slot of its own (a thread
// of holders[]); the hold is shared, under lock, once messages_hold_share
// has made it. full_slots: a bit for each slot that lost a message.
struct MessageHold {
    PlatformSignal* lock;
    char* held;
    size_t used;
    unsigned full_slots;
    struct {
        unsigned long long thread;
        int slot;
    } holders[MESSAGE_HOLD_SLOTS];
    int holder_count;
};

// The one hold of the process, as its console and its log are one: the
// steps and their threads write their messages from wherever they are.
static MessageHold s_hold = {};

static unsigned slot_bit(int slot)
{
    return slot < 0 ? ~0u : 1u << (slot & 31);
}

static void lock_hold(void)
{
    if (s_hold.lock != NULL)
        platform_signal_lock(s_hold.lock);
}

static void unlock_hold(void)
{
    if (s_hold.lock != NULL)
        platform_signal_unlock(s_hold.lock);
}

// The holder entry of the calling thread, or -1; under the lock.
static int holder_of_thread(void)
{
    unsigned long long self = platform_thread_self();
    for (int i = 0; i < s_hold.holder_count; i++)
        if (s_hold.holders[i].thread == self)
            return i;
    return -1;
}

// The slot the calling thread holds under, or -1.
static int hold_slot(void)
{
    lock_hold();
    int holder = s_hold.holder_count > 0 ? holder_of_thread() : -1;
    int slot = holder >= 0 ? s_hold.holders[holder].slot : -1;
    unlock_hold();
    return slot;
}

// True for a message that completes the open progress line.
static bool completes_line(const char* text, size_t length)
{
    static const char done[] = "終了しました";
    const char* at = length > 0 && text[0] == ' ' ? text + 1 : text;
    size_t left = length - (size_t)(at - text);
    return left >= sizeof done - 1 && memcmp(at, done, sizeof done - 1) == 0;
}

static void write_out(int channels, const char* text, size_t length)
{
    if (channels & TO_CONSOLE) {
        if (!completes_line(text, length))
            platform_console_break_line();
        platform_console_write(text, length);
    }
    if (channels & TO_LOG)
        append_to_log(text, length);
}

static void hold_locked(int slot, int channels, const char* text, size_t length)
{
    if (s_hold.full_slots & slot_bit(slot))
        return;
    if (s_hold.held == NULL)
        s_hold.held = (char*)malloc(MESSAGE_HOLD_SIZE);
    if (s_hold.held == NULL || HELD_HEADER_SIZE + length > MESSAGE_HOLD_SIZE - s_hold.used) {
        s_hold.full_slots |= slot_bit(slot);
        return;
    }
    char* at = s_hold.held + s_hold.used;
    uint32_t size = (uint32_t)length;
    at[0] = (char)slot;
    at[1] = (char)channels;
    memcpy(at + 2, &size, sizeof size);
    memcpy(at + HELD_HEADER_SIZE, text, length);
    s_hold.used += HELD_HEADER_SIZE + length;
}

static void hold(int slot, int channels, const char* text, size_t length)
{
    lock_hold();
    hold_locked(slot, channels, text, length);
    unlock_hold();
}

// Takes the messages of slot (every slot for -1) from the hold, writing
// them out when give is set.
static void take_held(int slot, bool give)
{
    lock_hold();
    char* held = s_hold.held;
    size_t kept = 0;
    for (size_t at = 0; at < s_hold.used;) {
        uint32_t size;
        memcpy(&size, held + at + 2, sizeof size);
        size_t whole = HELD_HEADER_SIZE + size;
        if (slot < 0 || held[at] == (char)slot) {
            if (give)
                write_out(held[at + 1], held + at + HELD_HEADER_SIZE, size);
        } else {
            memmove(held + kept, held + at, whole);
            kept += whole;
        }
        at += whole;
    }
    s_hold.used = kept;
    unlock_hold();
}

static void emit(int channels, const char* format, va_list args)
{
    char buffer[MESSAGE_BUFFER_SIZE];
    int length = 0;
    bool owned = false;
    char* text = format_message(buffer, format, args, &length, &owned);
    if (text == NULL)
        return;
    int slot = hold_slot();
    if (slot >= 0)
        hold(slot, channels, text, (size_t)length);
    else
        write_out(channels, text, (size_t)length);
    if (owned)
        free(text);
}

void messages_hold(int slot)
{
    lock_hold();
    int holder = holder_of_thread();
    if (slot >= 0 && holder < 0 && s_hold.holder_count < MESSAGE_HOLD_SLOTS)
        holder = s_hold.holder_count++;
    if (slot >= 0 && holder >= 0) {
        s_hold.holders[holder].thread = platform_thread_self();
        s_hold.holders[holder].slot = slot;
    } else if (holder >= 0) {
        s_hold.holders[holder] = s_hold.holders[--s_hold.holder_count];
    }
    unlock_hold();
}

int messages_hold_share(void)
{
    if (s_hold.held == NULL)
        s_hold.held = (char*)malloc(MESSAGE_HOLD_SIZE);
    if (s_hold.lock == NULL)
        s_hold.lock = platform_signal_create();
    return s_hold.held != NULL && s_hold.lock != NULL ? 0 : -1;
}

bool messages_hold_full(int slot)
{
    lock_hold();
    bool full = (s_hold.full_slots & slot_bit(slot)) != 0;
    unlock_hold();
    return full;
}

void messages_give(int slot)
{
    take_held(slot, true);
}

void messages_drop(int slot)
{
    take_held(slot, false);
    lock_hold();
    s_hold.full_slots &= ~slot_bit(slot);
    unlock_hold();
}

void report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit(TO_CONSOLE | TO_LOG, format, args);
    va_end(args);
}

void log_write(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit(TO_LOG, format, args);
    va_end(args);
}

void console_write(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit(TO_CONSOLE, format, args);
    va_end(args);
}
