// read_map_line on every line of arbitrary text, as the preview reads a
// user's gaiji.map: a line is a map line, a comment or malformed, never
// read past its end, and a map line's fields are in their ranges.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "preview/gaiji_guesses.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    std::string text = fuzz::as_text(data, size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        fuzz::ExactText line(text.substr(start, end - start));
        MapLine entry;
        bool comment = true;
        if (read_map_line(line.c_str(), &entry, &comment)) {
            if (comment || entry.code > 0xFFFF || entry.character > 0x10FFFF ||
                (entry.character >= 0xD800 && entry.character <= 0xDFFF))
                abort();
        }
        start = end + 1;
    }
    return 0;
}
