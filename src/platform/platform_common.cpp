// The parts of the platform layer that standard C++ covers everywhere.
#include "platform/platform.h"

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

void platform_console_write(const char* text, size_t length)
{
    fwrite(text, 1, length, stdout);
    fflush(stdout);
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
