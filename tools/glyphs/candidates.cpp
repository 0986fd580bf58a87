// The characters the recognizer knows; see candidates.h.
#include "candidates.h"

#include <algorithm>
#include <cstring>

struct Block {
    uint32_t first, last;
    int preference;  // 0 Latin and CJK, 1 Greek, 2 Cyrillic, 3 symbols
};

static const Block BLOCKS[] = {
    {0x0021, 0x007E, 0},  // Basic Latin
    {0x00A1, 0x024F, 0},  // Latin-1 Supplement, Latin Extended-A and -B
    {0x0250, 0x02FF, 0},  // IPA Extensions, Spacing Modifier Letters
    {0x0370, 0x03FF, 1},  // Greek and Coptic
    {0x0400, 0x04FF, 2},  // Cyrillic
    {0x1E00, 0x1EFF, 0},  // Latin Extended Additional
    {0x2010, 0x205E, 3},  // General Punctuation
    {0x2070, 0x209F, 3},  // Superscripts and Subscripts
    {0x20A0, 0x20C0, 3},  // Currency Symbols
    {0x2100, 0x218B, 3},  // Letterlike Symbols, Number Forms
    {0x2190, 0x23FF, 3},  // Arrows, Mathematical Operators, Miscellaneous Technical
    {0x2460, 0x27BF, 3},  // Enclosed Alphanumerics ... Dingbats
    {0x27C0, 0x27FF, 3},  // Miscellaneous Mathematical Symbols-A, Supplemental Arrows-A
    {0x2900, 0x2BFF, 3},  // Supplemental Arrows-B ... Miscellaneous Symbols and Arrows
    {0x2E80, 0x2EFF, 0},  // CJK Radicals Supplement
    {0x3000, 0x30FF, 0},  // CJK Symbols and Punctuation, Hiragana, Katakana
    {0x31C0, 0x31FF, 0},  // CJK Strokes, Katakana Phonetic Extensions
    {0x3200, 0x33FF, 0},  // Enclosed CJK Letters and Months, CJK Compatibility
    {0x3400, 0x4DBF, 0},  // CJK Unified Ideographs Extension A
    {0x4E00, 0x9FFF, 0},  // CJK Unified Ideographs
    {0xFF01, 0xFFEE, 0},  // Halfwidth and Fullwidth Forms
};

uint32_t euc_code_point(iconv_t converter, const unsigned char* bytes, size_t length)
{
    char* in = (char*)bytes;
    size_t in_left = length;
    uint32_t out[4];
    char* out_at = (char*)out;
    size_t out_left = sizeof out;
    iconv(converter, NULL, NULL, NULL, NULL);
    if (iconv(converter, &in, &in_left, &out_at, &out_left) == (size_t)-1)
        return 0;
    return sizeof out - out_left == 4 ? out[0] : 0;
}

int list_candidates(std::vector<Candidate>* out)
{
    iconv_t jis2004 = iconv_open("UTF-32LE", "EUC-JISX0213");
    iconv_t jis1990 = iconv_open("UTF-32LE", "EUC-JP");
    if (jis2004 == (iconv_t)-1 || jis1990 == (iconv_t)-1)
        return -1;
    std::vector<Candidate> all;
    for (int plane = 1; plane <= 2; plane++)
        for (int row = 0x21; row <= 0x7E; row++)
            for (int cell = 0x21; cell <= 0x7E; cell++) {
                unsigned char bytes[3];
                size_t length = 0;
                if (plane == 2)
                    bytes[length++] = 0x8F;
                bytes[length++] = (unsigned char)(row | 0x80);
                bytes[length++] = (unsigned char)(cell | 0x80);
                uint32_t point = euc_code_point(jis2004, bytes, length);
                if (point == 0)
                    continue;
                bool in_0208 = plane == 1 && euc_code_point(jis1990, bytes, length) == point;
                all.push_back({point, in_0208 ? JIS_X0208 : JIS_X0213});
            }
    iconv_close(jis2004);
    iconv_close(jis1990);
    for (const Block& block : BLOCKS)
        for (uint32_t point = block.first; point <= block.last; point++)
            all.push_back({point, NOT_JIS});
    // One entry per code point, the closest JIS level kept.
    std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
        return a.code_point != b.code_point ? a.code_point < b.code_point : a.jis < b.jis;
    });
    out->clear();
    for (const Candidate& candidate : all)
        if (out->empty() || out->back().code_point != candidate.code_point)
            out->push_back(candidate);
    return 0;
}

long long candidate_preference(const Candidate& candidate)
{
    int block_preference = 3;
    for (const Block& block : BLOCKS)
        if (candidate.code_point >= block.first && candidate.code_point <= block.last)
            block_preference = block.preference;
    return ((long long)block_preference << 32) | ((long long)candidate.jis << 24) |
           candidate.code_point;
}
