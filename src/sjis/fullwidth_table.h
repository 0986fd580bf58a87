// Punctuation of lead byte 0x81 that has an ASCII counterpart.
#ifndef DICTBAKE_FULLWIDTH_TABLE_H
#define DICTBAKE_FULLWIDTH_TABLE_H

#include <cstdint>

enum { FULLWIDTH_PUNCTUATION_FIRST = 0x40, FULLWIDTH_PUNCTUATION_LAST = 0x97 };

// One entry per trail byte 0x40..0x97: the ASCII code, or -1.
extern const int32_t FULLWIDTH_PUNCTUATION[FULLWIDTH_PUNCTUATION_LAST - FULLWIDTH_PUNCTUATION_FIRST + 1];

#endif
