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

// Each thread holds under a slot of its own; the hold itself is shared,
// under s_hold_lock once messages_hold_share has made it. s_full_slots:
// a bit for each slot that lost a message.
static thread_local int s_hold_slot = -1;
static unsigned s_full_slots = 0;
static char* s_held = NULL;
static size_t s_held_used = 0;
static PlatformSignal* s_hold_lock = NULL;

static unsigned slot_bit(int slot)
{
    return slot < 0 ? ~0u : 1u << (slot & 31);
}

static void lock_hold(void)
{
    if (s_hold_lock != NULL)
        platform_signal_lock(s_hold_lock);
}

static void unlock_hold(void)
{
    if (s_hold_lock != NULL)
        platform_signal_unlock(s_hold_lock);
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

static void hold_locked(int channels, const char* text, size_t length)
{
    if (s_full_slots & slot_bit(s_hold_slot))
        return;
    if (s_held == NULL)
        s_held = (char*)malloc(MESSAGE_HOLD_SIZE);
    if (s_held == NULL || HELD_HEADER_SIZE + length > MESSAGE_HOLD_SIZE - s_held_used) {
        s_full_slots |= slot_bit(s_hold_slot);
        return;
    }
    uint32_t size = (uint32_t)length;
    s_held[s_held_used] = (char)s_hold_slot;
    s_held[s_held_used + 1] = (char)channels;
    memcpy(s_held + s_held_used + 2, &size, sizeof size);
    memcpy(s_held + s_held_used + HELD_HEADER_SIZE, text, length);
    s_held_used += HELD_HEADER_SIZE + length;
}

static void hold(int channels, const char* text, size_t length)
{
    lock_hold();
    hold_locked(channels, text, length);
    unlock_hold();
}

// Takes the messages of slot (every slot for -1) from the hold, writing
// them out when give is set.
static void take_held(int slot, bool give)
{
    lock_hold();
    size_t kept = 0;
    for (size_t at = 0; at < s_held_used;) {
        uint32_t size;
        memcpy(&size, s_held + at + 2, sizeof size);
        size_t whole = HELD_HEADER_SIZE + size;
        if (slot < 0 || s_held[at] == (char)slot) {
            if (give)
                write_out(s_held[at + 1], s_held + at + HELD_HEADER_SIZE, size);
        } else {
            memmove(s_held + kept, s_held + at, whole);
            kept += whole;
        }
        at += whole;
    }
    s_held_used = kept;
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
    if (s_hold_slot >= 0)
        hold(channels, text, (size_t)length);
    else
        write_out(channels, text, (size_t)length);
    if (owned)
        free(text);
}

void messages_hold(int slot)
{
    s_hold_slot = slot;
}

int messages_hold_share(void)
{
    if (s_held == NULL)
        s_held = (char*)malloc(MESSAGE_HOLD_SIZE);
    if (s_hold_lock == NULL)
        s_hold_lock = platform_signal_create();
    return s_held != NULL && s_hold_lock != NULL ? 0 : -1;
}

bool messages_hold_full(int slot)
{
    lock_hold();
    bool full = (s_full_slots & slot_bit(slot)) != 0;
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
    s_full_slots &= ~slot_bit(slot);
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
