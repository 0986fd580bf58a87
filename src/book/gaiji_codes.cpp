// The start code of a gaiji dump; see gaiji_codes.h.
#include "book/gaiji_codes.h"

#include <cstring>

#include "sjis/sjis.h"

bool gaiji_dump_start(const char* line, int32_t* row, int32_t* cell)
{
    const char* match = strstr(line, "start=");
    if (match == NULL)
        return false;
    // Skips the six bytes of "start=" and the quote.
    const char* digits = match + 7;
    // Begins at the quote, so a text that ends right after "start=" stops here before any byte
    // past its terminator is read.
    for (const char* p = match + 6; p < digits + 4; p++) {
        if (*p == '\0' || *p == '\n' || *p == '\r')
            return false;
    }
    *row = sjis_hex_pair(digits);
    *cell = sjis_hex_pair(digits + 2);
    return true;
}
