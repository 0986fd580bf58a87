// EUC-JP texts to Shift_JIS, character by character (the arithmetic is
// drawn in jis.h).
#include "sjis/jis.h"

void euc_to_sjis(const char* euc, char* out, size_t size)
{
    const unsigned char* p = (const unsigned char*)euc;
    size_t used = 0;
    while (*p != '\0') {
        unsigned char c = *p;
        // A NUL in p[1] fails the range, so a lead byte at the end of the text becomes "?" and p
        // cannot step over the terminator.
        if (c >= 0xA1 && c <= 0xFE && p[1] >= 0xA1 && p[1] <= 0xFE) {
            // One byte stays reserved for the terminator: size 3 takes one two-byte character,
            // size 2 none.
            if (used + 2 >= size)
                break;
            jis_to_sjis(c & 0x7F, p[1] & 0x7F, out + used);
            used += 2;
            p += 2;
            continue;
        }
        if (used + 1 >= size)
            break;
        if (c == 0x8E && p[1] >= 0xA1 && p[1] <= 0xDF) {
            out[used++] = (char)p[1];
            p += 2;
        } else {
            out[used++] = c < 0x80 ? (char)c : '?';
            p++;
        }
    }
    out[used] = '\0';
}
