// Stand-in for gaiji_char_ref until the gaiji module is in this branch:
// the same formula over g_run.gaiji, so the index tests keep their
// expected texts when the real one replaces it. Delete on merge.
#include <cstdio>

#include "dictbake.h"
#include "gaiji/gaiji.h"
#include "sjis/sjis.h"

const char* gaiji_char_ref(const char* tag, bool narrow)
{
    static char result[256];
    if (*tag == '<')
        tag++;
    int row = hex_pair(tag);
    int cell = hex_pair(tag + 2);
    if (row < 0xA1) {
        snprintf(result, sizeof result, "&#x%02X;&#x%02X;", row, cell);
        return result;
    }
    const GaijiNumbering& g = g_run.gaiji;
    int first = narrow ? g.half_first_code_point : g.full_first_code_point;
    int start_row = narrow ? g.half_dump_start_row : g.full_dump_start_row;
    int start_cell = narrow ? g.half_dump_start_cell : g.full_dump_start_cell;
    snprintf(result, sizeof result, "&#x%04X;", first + (row - start_row) * 94 + (cell - start_cell));
    return result;
}
