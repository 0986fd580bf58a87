// The console's open line, shared by the console writers of
// platform_posix.cpp and platform_windows.cpp and by
// platform_console_break_line. Only the platform layer uses it.
#ifndef DICTBAKE_CONSOLE_LINE_H
#define DICTBAKE_CONSOLE_LINE_H

#include <cstddef>

// Records whether the message just written to the console left its line
// open (did not end in "\n").
void console_line_note(const char* text, size_t length);

#endif
