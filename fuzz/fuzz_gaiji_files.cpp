// The gaiji step on arbitrary dumps: the input is zgaiji.txt, then after
// a line "--hgaiji--" hgaiji.txt. Both passes stay inside their line
// buffer, the numbering they leave is consistent, and every gaiji tag
// of the input then gives a terminated reference.
#include <cstdio>
#include <cstring>
#include <string>

#include "dictbake.h"
#include "fuzz_support.h"
#include "gaiji/gaiji.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    fuzz::InWorkDir in_work_dir;
    std::string input = fuzz::as_text(data, size);
    std::string full, half;
    fuzz::split_input(input, "--hgaiji--\n", &full, &half);
    fuzz::write_file("zgaiji.txt", full);
    fuzz::write_file("hgaiji.txt", half);
    g_run = RunContext{};
    // The read-ahead done in line but for one input in 256, so that the
    // memory a sanitizer keeps for every thread started stays small.
    platform_set_threads_allowed(size % 256 == 0);
    if (make_gaiji_files() != 0)
        abort();
    const GaijiNumbering& n = g_run.gaiji;
    if (n.full_first_code_point != 0xE000 || n.full_first_row != 0xA1 ||
        n.half_first_code_point < n.full_first_code_point || n.half_first_row <= n.full_first_row)
        abort();

    // References for the tags of the input, as the converters would ask.
    fuzz::ExactText text(input);
    for (const char* at = strchr(text.c_str(), '<'); at != NULL; at = strchr(at + 1, '<')) {
        for (bool narrow : {false, true}) {
            char ref[GAIJI_REF_SIZE];
            size_t length = gaiji_char_ref(at, narrow, ref);
            if (length >= GAIJI_REF_SIZE || ref[length] != '\0' || ref[0] != '&')
                abort();
        }
    }
    remove("dictbake.log");
    return 0;
}
