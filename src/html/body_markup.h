// Body markup: dump text (two-byte characters and six-byte tags such as
// "<1F0A>") to HTML text.
#ifndef DICTBAKE_BODY_MARKUP_H
#define DICTBAKE_BODY_MARKUP_H

#include <cstddef>

#include "book/headings.h"

// Buffer sizes of the HTML writer's per-line storage.
enum {
    HEADING_HTML_SIZE = 1024,
    REST_HTML_SIZE = 65536,
    INDENT_PREFIX_SIZE = 256,
    LINK_TEXT_SIZE = 1024,  // a link text, raw and converted
};

// Converts text into out (size bytes, always terminated when size > 0;
// nothing is written when size is 0) and returns out.
//
// Output that would not fit is cut cleanly: the conversion stops before
// the first unit (character, escape, element, reference, placeholder or
// link) that does not fit whole, so out never ends inside a two-byte
// character or a piece of markup. A tag cut off by the terminator, or a
// last byte without its partner, writes nothing. A trailing "<br>" is
// removed as usual.
char* convert_body_markup(char* out, size_t size, const char* text);

// What a conversion left out because it did not fit (bits of *cuts).
enum BodyCut {
    BODY_CUT_TEXT = 1,  // the output: units from the first that did not fit on
    BODY_CUT_LINK = 2,  // a link text, raw (1,023 bytes) or converted
};

// The same conversion; returns the length of the converted text (0 when
// size is 0), so that the caller need not measure it. cuts, when not
// NULL, gets the BodyCut bits of what was left out (0: nothing).
size_t convert_body_markup_length(char* out, size_t size, const char* text, unsigned* cuts = NULL);

// Converted text for a title attribute, where markup would end the
// attribute: each link (as convert_body_markup writes it,
// "<a href=\"#" twelve hex digits "\">" text "</a>") stands as its text
// alone, every other byte as it is. Returns html itself when it holds no
// link, else out (at least length + 1 bytes), terminated; *title_length
// gets the length of the result.
const char* title_without_links(const char* html, size_t length, char* out, size_t* title_length);

// A body line's text in the parts the HTML step converts: a leading
// indent tag with its whole argument, then a heading that split_heading
// cuts out from "<1F41>" on, then an indent tag after the heading; rest
// is what remains.
struct BodyLineParts {
    bool has_indent;  // the text begins with a whole indent tag
    int indent;
    bool heading_tag;  // "<1F41>" followed: raw_heading holds the heading, or is empty
    bool has_heading_indent;
    int heading_indent;
    const char* rest;
};

// Splits text into parts; raw_heading (RAW_HEADING_SIZE bytes) receives
// the heading.
void split_body_line(const char* text, char* raw_heading, BodyLineParts* parts);

// True when the HTML step converts the body line text without cutting
// its rest in a buffer of html_size bytes (REST_HTML_SIZE in the HTML
// step). raw_heading (RAW_HEADING_SIZE bytes) and html (html_size bytes)
// are the caller's scratch.
bool body_line_converts_whole(const char* text, char* raw_heading, char* html,
                              size_t html_size);

// Writes "&#x1f09;&#x00;&#x%02x;" for value + 1 into out
// (INDENT_PREFIX_SIZE bytes, terminated) and returns its length.
size_t indent_prefix(int value, char* out);

#endif
