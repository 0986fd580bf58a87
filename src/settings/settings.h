// Steps 2 to 4: the settings file, the two directories, the sort program.
//
// dictbake.ini holds KEY=value lines; "#" starts a comment, blank lines
// are skipped. Keys: BASEPATH, OUTPATH, SORTCMD, AUTOKANA, EBTYPE,
// BOOKTITLE, BOOKTYPE, BOOKDIR. The results go into g_run.
//
// The room's messages go to its caller: each is handed to a SettingsSay
// whole, formatted, with its line end (Shift_JIS, at most
// SETTINGS_MESSAGE_SIZE - 1 bytes). dictbake's says them on the console
// and in the run log.
#ifndef DICTBAKE_SETTINGS_H
#define DICTBAKE_SETTINGS_H

typedef void (*SettingsSay)(const char* text);

enum { SETTINGS_MESSAGE_SIZE = 4096 };  // holds a message with any two settings values

// Reads dictbake.ini, fills the settings of g_run, reports every bad line
// with its number and echoes the settings. 0, or -1 when the file cannot
// be opened or read to its end (then without the echo) or a line was bad. Lines are read in
// pieces of at most 511 bytes; keys of 256 bytes or more match nothing.
int load_settings(SettingsSay say);

// Reads dictbake.ini into g_run as load_settings does, without a message
// and without the echo, for a program that only looks at a conversion.
// Returns the number of bad lines, or -1 when the file cannot be opened.
int read_settings_quietly(void);

// Creates the base and then the output directory when missing. 0, or -1
// after reporting why.
int prepare_directories(SettingsSay say);

// Chooses the sort program: SORTCMD when it names an existing file, else
// the first of candidates (a list ending with NULL; the platform's
// built-in sort programs by default) that exists. Leaves it in
// g_run.sort_cmd. 0, or -1 after reporting that none was found.
int find_sort_command(SettingsSay say, const char* const* candidates = NULL);

// Formats a message and hands it to say (the room's own files use it).
void settings_say(SettingsSay say, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

#endif
