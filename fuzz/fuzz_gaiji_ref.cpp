// gaiji_char_ref on arbitrary text at every byte, with numberings such as
// the gaiji step leaves (code points from 0xE000, start codes of one
// byte each): the tag is read only up to the end of the text and the
// reference is always one terminated "&#x...;" text or two.
#include <cstring>

#include "dictbake.h"
#include "fuzz_support.h"
#include "gaiji/gaiji.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 6)
        return 0;
    // The first bytes choose the numbering, the rest is the text.
    g_run = RunContext{};
    GaijiNumbering* n = &g_run.gaiji;
    n->full_first_code_point = 0xE000;
    n->full_first_row = 0xA1;
    n->half_first_code_point = 0xE000 + data[0] * 94 + data[1];
    n->half_first_row = 0xA2 + data[0];
    n->full_dump_start_row = data[2];
    n->full_dump_start_cell = data[3];
    n->half_dump_start_row = data[4];
    n->half_dump_start_cell = data[5];
    fuzz::ExactText text(data + 6, size - 6);
    const char* p = text.c_str();
    size_t length = text.length();
    for (size_t at = 0; at <= length; at++) {
        for (bool narrow : {false, true}) {
            char ref[GAIJI_REF_SIZE];
            size_t length = gaiji_char_ref(p + at, narrow, ref);
            if (length >= GAIJI_REF_SIZE || strlen(ref) != length || strncmp(ref, "&#x", 3) != 0 ||
                ref[length - 1] != ';')
                abort();
        }
    }
    return 0;
}
