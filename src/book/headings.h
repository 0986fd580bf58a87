// The leading tags of a body line in dump markup: an indent "<1F09>" and a
// heading "<1F41>" ... "<1F61>", read by the converter and the preview.
#ifndef DICTBAKE_BOOK_HEADINGS_H
#define DICTBAKE_BOOK_HEADINGS_H

enum { RAW_HEADING_SIZE = 1024 };

// Cuts the heading out of a line that begins with "<1F41>" into heading
// (RAW_HEADING_SIZE bytes, always terminated); returns where the rest of
// the line continues. Without a usable heading (none, 256 bytes or more,
// an alternative heading of RAW_HEADING_SIZE bytes or more, or tags cut
// by the terminator), heading is empty and text itself comes back.
const char* split_heading(const char* text, char* heading);

// Reads a leading "<1F09>" indent tag: *value gets its argument minus 1
// and the position after the tag and its argument comes back. Without
// the tag, *value is 0 and text comes back. When the text ends inside
// the argument, *value is 0 and the position of the terminator comes
// back: use the result, never text + 12.
const char* parse_indent(const char* text, int* value);

#endif
