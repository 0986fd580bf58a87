// Step 6: index data files (sorted converted index lines) and title data
// files, for kana, hyoki and alpha in turn.
//
// Converted index line, the key always from column 28:
//   000001A3|0000|000001A2|03F0|KEY|
// Title data file: the heading at (block, offset) stands, NUL-terminated,
// at byte ((block - base) * 2048 + offset) * 4.
#ifndef DICTBAKE_INDEX_H
#define DICTBAKE_INDEX_H

#include <cstdint>
#include <cstdio>

#include "platform/text_reader.h"

// Size of a raw or normalised key or heading buffer (255 bytes and NUL).
enum { KEY_TEXT_SIZE = 256 };

// Converts every index dump to its sorted index data file and every
// heading dump to its title data file. 0, or -1 after reporting why.
int prepare_indexes(void);

// Writes the normalised form of raw (a key or a heading) into out
// (KEY_TEXT_SIZE bytes, terminated) and returns out. Narrow stretches
// map full-width characters to ASCII (with five escapes); gaiji tags
// become character references; other tags vanish.
char* normalize_key_text(char* out, const char* raw);

// Converts an index dump into converted index lines on work. Closes
// neither. 0, or -1 when the dump has no header line.
int convert_index_dump(TextReader* dump, FILE* work);

// Writes the title data file from a heading dump. Closes neither. 0 with
// the base block in *base, or -1 when a slot cannot be placed or written.
int build_title_file(TextReader* dump, FILE* title, uint32_t* base);

#endif
