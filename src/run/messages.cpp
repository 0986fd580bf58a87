// report and log_write: format once, then console and/or log.
#include "run/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

// Turns a printf-style call into one finished text and sends it to the console, the log or both.
// The three public functions differ only in the channel bits they pass to emit, which formats once
// and writes the console before the log. The log name is relative, so the text lands in whatever
// directory is current at the call.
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
    // The first vsnprintf uses up args; a second pass over a long text needs this copy.
    va_copy(again, args);
    int needed = vsnprintf(buffer, MESSAGE_BUFFER_SIZE, format, args);
    *owned = false;
    if (needed < 0) {
        va_end(again);
        return NULL;
    }
    char* text = buffer;
    // needed leaves out the NUL: 511 still fits the buffer, 512 would lose its last byte.
    if (needed >= MESSAGE_BUFFER_SIZE) {
        text = (char*)malloc((size_t)needed + 1);
        if (text == NULL) {
            // Without this the writers would read past the end of buffer.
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

static void emit(int channels, const char* format, va_list args)
{
    char buffer[MESSAGE_BUFFER_SIZE];
    int length = 0;
    bool owned = false;
    char* text = format_message(buffer, format, args, &length, &owned);
    if (text == NULL)
        return;
    if (channels & TO_CONSOLE)
        platform_console_write(text, (size_t)length);
    // Tested apart from the console bit, as report sets both.
    if (channels & TO_LOG)
        append_to_log(text, (size_t)length);
    if (owned)
        free(text);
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
