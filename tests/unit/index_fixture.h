// Shared set-up of the index preparation tests.
#ifndef DICTBAKE_TEST_INDEX_FIXTURE_H
#define DICTBAKE_TEST_INDEX_FIXTURE_H

#include <cstdio>
#include <string>

#include "dictbake.h"
#include "unit/temp_dir.h"

namespace test {

// Full-width gaiji from A121 at U+E000, half-width from A121 at U+E003.
inline void set_index_gaiji_numbering()
{
    g_run.gaiji.full_first_code_point = 0xE000;
    g_run.gaiji.full_dump_start_row = 0xA1;
    g_run.gaiji.full_dump_start_cell = 0x21;
    g_run.gaiji.half_first_code_point = 0xE003;
    g_run.gaiji.half_dump_start_row = 0xA1;
    g_run.gaiji.half_dump_start_cell = 0x21;
}

}  // namespace test

#endif
