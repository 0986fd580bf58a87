// The Shift_JIS toolkit on arbitrary text: every scan stays inside it.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sjis/sjis.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    fuzz::ExactText text(data, size);
    const char* p = text.c_str();
    const char* end = p + strlen(p);
    // Room for the whole text and its terminator, the most either copy below may write.
    std::vector<char> dest(strlen(p) + 1);

    if (sjis_hex_pair(p) > 255)
        abort();
    // A result equal to end passes, as it points at the terminator.
    if (sjis_skip_blanks(p) > end || sjis_find_char_after(p, ']') > end ||
        sjis_skip_past(p, "<1F62>") > end)
        abort();
    if (sjis_copy_until_any(p, dest.data(), " \t=#") > end ||
        sjis_copy_until_char(p, dest.data(), '|') > end)
        abort();
    // Starts at every byte, so also in the middle of a two-byte character.
    for (const char* q = p; *q != '\0'; q++)
        sjis_fullwidth_to_ascii(q);
    sjis_is_all_kana(p);
    return 0;
}
