// Steps 2 to 4: the settings file, the two directories, the sort program.
//
// dictbake.ini holds KEY=value lines; "#" starts a comment, blank lines
// are skipped. Keys: BASEPATH, OUTPATH, SORTCMD, AUTOKANA, EBTYPE,
// BOOKTITLE, BOOKTYPE, BOOKDIR. The results go into g_run.
#ifndef DICTBAKE_SETTINGS_H
#define DICTBAKE_SETTINGS_H

// Reads dictbake.ini, fills the settings of g_run, reports every bad line
// with its number and echoes the settings. 0, or -1 when the file cannot
// be opened or read to its end (then without the echo) or a line was bad. Lines are read in
// pieces of at most 511 bytes; keys of 256 bytes or more match nothing.
int load_settings(void);

// Reads dictbake.ini into g_run as load_settings does, without a message
// and without the echo, for a program that only looks at a conversion.
// Returns the number of bad lines, or -1 when the file cannot be opened.
int read_settings_quietly(void);

// Creates the base and then the output directory when missing. 0, or -1
// after reporting why.
int prepare_directories(void);

// Chooses the sort program: SORTCMD when it names an existing file, else
// the first built-in candidate that exists. Leaves it in g_run.sort_cmd.
// 0, or -1 after reporting that none was found.
int find_sort_command(void);

// Replaces the built-in sort candidates that find_sort_command tries after
// SORTCMD: a list ending with NULL, kept by pointer. NULL restores the
// platform's list. For tests.
void set_sort_candidates(const char* const* candidates);

#endif
