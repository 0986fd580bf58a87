// The ASCII twins of the full-width characters (lead bytes 0x81 and
// 0x82), as one constant table read by every converter.
#ifndef DICTBAKE_FULLWIDTH_TABLE_H
#define DICTBAKE_FULLWIDTH_TABLE_H

struct SjisFullwidthTable {
    // By lead - 0x81 and trail byte: the ASCII code (0x20..0x7E), or -1.
    signed char ascii[2][256];
};

extern const SjisFullwidthTable SJIS_FULLWIDTH_TABLE;

// ASCII code of the full-width character lead, trail, or -1 when it has
// none (every lead byte but 0x81 and 0x82 included).
inline int sjis_fullwidth_ascii(unsigned char lead, unsigned char trail)
{
    if (lead != 0x81 && lead != 0x82)
        return -1;
    return SJIS_FULLWIDTH_TABLE.ascii[lead - 0x81][trail];
}

#endif
