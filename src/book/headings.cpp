// The leading tags of a body line; see headings.h.
#include "book/headings.h"

#include <cstring>

#include "sjis/sjis.h"

enum { HEADING_LIMIT = 256 };  // bytes of a heading, terminator excluded, that are too many

const char* split_heading(const char* text, char* heading)
{
    heading[0] = '\0';
    if (!sjis_begins_tag(text, "<1F41>") || !sjis_argument_complete(text))
        return text;
    const char* start = text + 2 * SJIS_TAG_SIZE;
    const char* stop = strstr(start, "<1F61>");
    if (stop == NULL || stop - start >= HEADING_LIMIT)
        return text;
    memcpy(heading, start, stop - start);
    heading[stop - start] = '\0';
    const char* rest = stop + SJIS_TAG_SIZE;
    if (stop > start || !sjis_begins_tag(rest, "<1FE0>"))
        return rest;

    // An empty heading may be followed by an alternative one.
    if (!sjis_argument_complete(rest))
        return text;
    start = rest + 2 * SJIS_TAG_SIZE;
    stop = strstr(start, "<1FE1>");
    if (stop == NULL || stop - start >= RAW_HEADING_SIZE)
        return text;
    memcpy(heading, start, stop - start);
    heading[stop - start] = '\0';
    return stop + SJIS_TAG_SIZE;
}

const char* parse_indent(const char* text, int* value)
{
    *value = 0;
    if (!sjis_begins_tag(text, "<1F09>"))
        return text;
    if (!sjis_argument_complete(text))
        return sjis_text_end(text);
    *value = sjis_hex_pair(text + 7) * 256 + sjis_hex_pair(text + 9) - 1;
    return text + 2 * SJIS_TAG_SIZE;
}

