// The gaiji dumps, zgaiji.txt (16x16, wide font) and hgaiji.txt (8x16,
// narrow font): one fontData element per character of the font, from its
// first code on, each bitmap row a line of "#" (dot set) and " ":
//
//   <?xml version="1.0" encoding="Shift_JIS"?>
//   <gaijiData xml:space="preserve">
//   <fontSet size="16X16" start="A121">
//   <fontData ebcode="A121">
//          #
//     ###########
//   ...
//   </fontData>
//   </fontSet>
//   </gaijiData>
//
// A bitmap is height rows of (width + 7) / 8 bytes, the leftmost dot in
// the most significant bit.
#ifndef DICTBAKE_GAIJI_DUMP_H
#define DICTBAKE_GAIJI_DUMP_H

#include "dump/dump_output.h"

void dump_gaiji_start(DumpOutput* out, int width, int height, int start_code);
void dump_gaiji_character(DumpOutput* out, int code, const unsigned char* bitmap, int width,
                          int height);
void dump_gaiji_end(DumpOutput* out);

#endif
