// Step 5 and the gaiji references of the converters.
//
// Every gaiji of zgaiji.txt (full width, first) and hgaiji.txt (half
// width) gets a new code (rows 0xA1..0xFE, cells 0x21..0x7E) and a
// private-use code point: U+E000..U+F8FF for the first 6,400, then on
// from U+F0000 (book/gaiji_codes.h). GaijiMap.xml and Gaiji.xml under the base directory
// record both. g_run.gaiji keeps the numbering.
#ifndef DICTBAKE_GAIJI_H
#define DICTBAKE_GAIJI_H

#include <cstddef>

// Names of the two files under the base directory, as the project file
// points at them too.
#define GAIJI_FONT_FILE "Gaiji.xml"
#define GAIJI_MAP_FILE "GaijiMap.xml"

// Writes GaijiMap.xml and Gaiji.xml and fixes g_run.gaiji. 0, or -1
// after reporting why.
int make_gaiji_files(void);

#include <cstdint>

struct GaijiNumbering;

// Fixes where the two sets begin: the full-width set at the first code
// point and row, the half-width set after full_count full-width gaiji.
// make_gaiji_files calls it before and after the full-width dump; a
// program that converts text as dictbake will before any run (the dumper
// measuring its long lines) calls it with the count of its dump.
void number_gaiji_sets(GaijiNumbering* numbering, int32_t full_count);

// Room for a gaiji character reference and its NUL.
enum { GAIJI_REF_SIZE = 256 };

// Writes the character reference for the gaiji tag at tag, which points
// at its "<" or directly at its four hex digits, into out (GAIJI_REF_SIZE
// bytes, terminated) and returns its length; narrow selects the
// half-width numbering. A code whose row is below 0xA1 gives two
// two-digit references ("&#xA0;&#x21;"). The caller moves past the six
// bytes of the tag itself. Only valid after make_gaiji_files.
size_t gaiji_char_ref(const char* tag, bool narrow, char* out);

#endif
