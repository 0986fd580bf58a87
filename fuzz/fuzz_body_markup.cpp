// Body markup on arbitrary text: the conversion stays inside its output
// buffer whatever its size and always terminates it; the heading and
// indent readers stay inside the text.
//
// The first input byte picks the output size (1..256, or the full
// rest buffer when it is 0); the rest is the text.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dictbake.h"
#include "fuzz_support.h"
#include "html/body_markup.h"

enum { GUARD = 16 };

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t out_size = data[0] == 0 ? (size_t)REST_HTML_SIZE : data[0];
    fuzz::ExactText text(data + 1, size - 1);
    const char* p = text.c_str();
    const char* end = p + text.length();

    g_run.gaiji.full_first_code_point = 0xE000;
    g_run.gaiji.full_dump_start_row = 0xA1;
    g_run.gaiji.full_dump_start_cell = 0x21;
    std::vector<char> out(out_size + GUARD, '#');
    convert_body_markup(out.data(), out_size, p);
    if (memchr(out.data(), '\0', out_size) == NULL)
        abort();
    for (size_t i = out_size; i < out.size(); i++) {
        if (out[i] != '#')
            abort();
    }

    char heading[RAW_HEADING_SIZE];
    const char* rest = split_heading(p, heading);
    if (rest < p || rest > end || memchr(heading, '\0', sizeof heading) == NULL)
        abort();
    int value = 0;
    rest = parse_indent(p, &value);
    if (rest < p || rest > end)
        abort();
    char prefix[INDENT_PREFIX_SIZE];
    if (indent_prefix(value, prefix) != strlen(prefix))
        abort();
    return 0;
}
