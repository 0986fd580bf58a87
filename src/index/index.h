// Step 6: index data files (sorted converted index lines) and title data
// files, for kana, hyoki and alpha in turn.
//
// Converted index line, the key always from column 28:
//   000001A3|0000|000001A2|03F0|KEY|
// Title data file: the heading at (block, offset) stands, NUL-terminated,
// at byte ((block - base) * 2048 + offset) * 4.
#ifndef DICTBAKE_INDEX_H
#define DICTBAKE_INDEX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/text_reader.h"

// Size of a normalised key or heading buffer (255 bytes and NUL).
enum { KEY_TEXT_SIZE = 256 };

// Line buffer of the index and heading dumps: one read stores at most
// 1023 bytes; a longer line is read as several lines.
enum { DUMP_LINE_SIZE = 1024 };

// Converts every index dump to its sorted index data file and every
// heading dump to its title data file. 0, or -1 after reporting why.
int prepare_indexes(void);

// Waits until the old files that prepare_indexes set aside are removed
// (on a worker, while the run goes on); the run calls it before it ends.
void prepare_indexes_finish(void);

// Test hook: 1 makes the sorts overlap the work after them, 2 as well with
// the alpha conversion beside the others, 0 keeps the order in turn, -1
// (the default) decides by the processors allowed.
void prepare_indexes_set_overlap(int mode);

// Writes the normalised form of raw (a key or a heading, terminated, of
// any length) into out (KEY_TEXT_SIZE bytes, always terminated) and
// returns out. Narrow stretches map full-width characters to ASCII (with
// five escapes, and "&#x7C;" for a bar); gaiji tags become character
// references; other tags vanish. Every call starts outside a narrow
// stretch. A result longer than 255 bytes is cut after the last whole
// character, escape or reference that fits. A tag cut off by the end of
// the text, and a lone lead byte at the end, are dropped.
char* normalize_key_text(char* out, const char* raw);

// The same normalisation; returns the length of the result. cut, when
// not NULL, tells whether the result was cut (something after the cut
// would have written bytes).
size_t normalize_key_text_length(char* out, const char* raw, bool* cut = NULL);

// Converts an index dump into converted index lines on work. Closes
// neither. 0, or -1 when the dump has no header line (nothing written) or
// a read of it failed (dump->failed is then set). Invalid record lines go
// to the log and are skipped.
int convert_index_dump(TextReader* dump, FILE* work);

// Writes the title data file from a heading dump. Closes neither. 0 with
// the base block in *base (0 when no heading was kept), or -1 when a slot
// lies before the base or past byte 2^31 - 1, a seek or write fails, or a
// read of the dump fails (dump->failed is then set).
int build_title_file(TextReader* dump, FILE* title, uint32_t* base);

#endif
