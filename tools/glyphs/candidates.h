// The characters the recognizer knows: every character of JIS X 0213
// that is one code point (both planes), and the blocks of Unicode that
// gaiji are drawn from (Latin, IPA, Greek, Cyrillic, punctuation,
// symbols, arrows, box drawing, dingbats, kana, the CJK radicals and
// strokes, the CJK Unified Ideographs of the BMP with Extension A, and the
// full- and half-width forms). A character is a candidate of a set when a
// reference draws it at that width.
#ifndef DICTBAKE_TOOLS_GLYPHS_CANDIDATES_H
#define DICTBAKE_TOOLS_GLYPHS_CANDIDATES_H

#include <cstdint>
#include <vector>

enum JisLevel { JIS_X0208, JIS_X0213, NOT_JIS };

struct Candidate {
    uint32_t code_point;
    JisLevel jis;
};

#include <iconv.h>

#include <cstddef>

// The one code point of an EUC-JP or EUC-JISX0213 character (length
// bytes, a plane-2 one with its 0x8F) through converter (to UTF-32LE), or
// 0 when it is none or more than one.
uint32_t euc_code_point(iconv_t converter, const unsigned char* bytes, size_t length);

// Every candidate, in code point order. Uses the C library's converter
// for EUC-JISX0213 (glibc); -1 when it has none.
int list_candidates(std::vector<Candidate>* out);

// Which of several characters that are drawn alike a map should name:
// lower first. Latin and the CJK blocks before Greek, Greek before
// Cyrillic, those before the symbol blocks; then JIS X 0208 before
// JIS X 0213 before the rest; then the lower code point.
long long candidate_preference(const Candidate& candidate);

#endif
