// Temporary stand-in for the body markup converter, for the HTML writer
// tests only: plain characters, "<1F0A>" and "<1F06>"/"<1F07>", heading
// and indent tags. Removed once the converter itself is in the tree.
#include <cstdio>
#include <cstring>

#include "html/body_markup.h"

// Copies characters through and turns three tags into HTML while other tags vanish. split_heading
// takes a leading heading off first and returns the rest of the text for conversion, and
// parse_indent steps past a leading indent tag and yields the number that indent_prefix formats.
// Each result of indent_prefix lies in one static buffer, so its next call overwrites it.
char* convert_body_markup(char* out, size_t size, const char* text)
{
    size_t n = 0;
    // The margin of 8 covers the longest single write, the six bytes of "</sub>", and the
    // terminator.
    while (*text != '\0' && n + 8 < size) {
        if (text[0] == '<') {
            const char* put = strncmp(text, "<1F0A>", 6) == 0   ? "<br>"
                              : strncmp(text, "<1F06>", 6) == 0 ? "<sub>"
                              : strncmp(text, "<1F07>", 6) == 0 ? "</sub>"
                                                                : "";
            memcpy(out + n, put, strlen(put));
            n += strlen(put);
            bool with_arg = strncmp(text, "<1F41>", 6) == 0 || strncmp(text, "<1FE0>", 6) == 0;
            text += with_arg ? 12 : 6;
            continue;
        }
        out[n++] = *text++;
    }
    if (n >= 4 && memcmp(out + n - 4, "<br>", 4) == 0)
        n -= 4;
    out[n] = '\0';
    return out;
}

const char* split_heading(const char* text, char* heading)
{
    heading[0] = '\0';
    if (strncmp(text, "<1F41>", 6) != 0)
        return text;
    const char* start = text + 12;
    const char* end = strstr(start, "<1F61>");
    // A heading of up to 255 bytes is taken; otherwise heading stays empty and the whole text goes
    // back.
    if (end == NULL || end - start >= 256)
        return text;
    memcpy(heading, start, (size_t)(end - start));
    heading[end - start] = '\0';
    return end + 6;
}

static int hex2(const char* p)
{
    unsigned value = 0;
    sscanf(p, "%2x", &value);
    return (int)value;
}

const char* parse_indent(const char* text, int* value)
{
    *value = 0;
    if (strncmp(text, "<1F09>", 6) != 0)
        return text;
    *value = hex2(text + 7) * 256 + hex2(text + 9) - 1;
    return text + 12;
}

const char* indent_prefix(int value)
{
    static char buffer[INDENT_PREFIX_SIZE];
    snprintf(buffer, sizeof buffer, "&#x1f09;&#x00;&#x%02x;", value + 1);
    return buffer;
}
