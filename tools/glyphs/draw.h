// Glyph bitmaps drawn from fonts: the references, and the glyphs of other
// fonts the recognizer is measured on.
//
//   hex:PATH            a bitmap font in the hex form (GNU Unifont's
//                       unifont.hex): "4E00:" and 32 or 64 hex digits
//   font:PATH[:FACE]    any font FreeType reads: outline fonts are drawn at
//                       16 dots to the em, bitmap fonts (PCF, BDF) as they
//                       are; for a font indexed by JIS codes (X11 bitmap
//                       fonts) add the charset, e.g. font:jiskan16.pcf.gz
//                       with --charset jisx0213-1
//
// An outline glyph is drawn at four times the size and each dot of the
// cell takes the share of it that is inked: a dot is set from 45 %, or
// from 20 % where it is the darkest across a thin stroke, so that the
// thin strokes of a Mincho face survive. Full-width cells hold the em box
// (drawn 7 % larger: bitmap fonts fill their cell more than outline fonts
// fill the em) centred; a glyph no wider than 0.6 em is also drawn into
// a half-width cell. A narrow glyph of a bitmap font stands centred in a
// full-width cell too.
#ifndef DICTBAKE_TOOLS_GLYPHS_DRAW_H
#define DICTBAKE_TOOLS_GLYPHS_DRAW_H

#include <cstdint>
#include <string>
#include <vector>

#include "glyph_hex.h"

enum Charset { CHARSET_UNICODE, CHARSET_JISX0208, CHARSET_JISX0213_1, CHARSET_JISX0213_2,
               CHARSET_JISX0201 };

// The glyphs of source (hex:PATH or font:PATH[:FACE]) for the code
// points of wanted (sorted), both widths, appended to out. 0, or -1 with
// a message on standard error.
int draw_source(const std::string& source, Charset charset, const std::vector<uint32_t>& wanted,
                std::vector<DrawnGlyph>* out);

// Reads a charset name (unicode, jisx0208, jisx0213-1, jisx0213-2,
// jisx0201). 0, or -1.
int charset_of(const char* name, Charset* charset);

#endif
