// Heading dump to title data file.
//
// A heading line is a position and the heading text:
//
//   [1A0:10]見出し<1F0A>
//
// The title data file (binary, no header) holds each normalised heading,
// NUL-terminated, at byte ((block - base) * 2048 + offset) * 4, where base
// is the block of the first kept heading: four bytes per byte of body
// text. Slots are written in dump order, a later heading overwriting the
// tail of an earlier one that runs into its slot; bytes no slot covers
// stay zero. A slot must start between byte 0 and byte 2^31 - 1.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dictbake.h"
#include "index/index.h"
#include "run/messages.h"
#include "sjis/sjis.h"

static const long long MAX_SLOT_POSITION = INT32_MAX;
static const unsigned long long MAX_FIELD = 0xFFFFFFFFull;

static bool starts_with(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Ends the heading text at its line end and removes one trailing <1F0A>
// (the text "<1F0A>" alone stays).
static void trim_heading(char* text)
{
    text[strcspn(text, "\r\n")] = '\0';
    size_t length = strlen(text);
    if (length > 6 && memcmp(text + length - 6, "<1F0A>", 6) == 0)
        text[length - 6] = '\0';
}

// Writes text and its NUL at the slot of (block, offset). -1 when the
// slot lies outside 0 .. 2^31 - 1 or the seek or write fails.
static int write_title_slot(FILE* title, uint32_t base, unsigned long long block,
                            unsigned long long offset, const char* text)
{
    long long position = (((long long)block - (long long)base) * BLOCK_SIZE + (long long)offset) * 4;
    if (position < 0 || position > MAX_SLOT_POSITION)
        return -1;
    if (fseek(title, (long)position, SEEK_SET) != 0)
        return -1;
    size_t size = strlen(text) + 1;
    return fwrite(text, 1, size, title) == size ? 0 : -1;
}

int build_title_file(TextReader* dump, FILE* title, uint32_t* base)
{
    char line[DUMP_LINE_SIZE];
    char heading[KEY_TEXT_SIZE];
    bool first_kept = true;
    bool first_invalid = true;
    *base = 0;

    while (text_reader_read_line(dump, line, sizeof line) >= 0) {
        text_reader_show_progress(dump);
        if (line[0] == '\r' || line[0] == '\n' || starts_with(line, "[ID="))
            continue;
        unsigned long long block;
        unsigned long long offset;
        if (sscanf(line, "[%llx:%llx]", &block, &offset) < 2 || block > MAX_FIELD ||
            offset > MAX_FIELD) {
            // The "\n" ends the open progress line, in the log only.
            if (first_invalid)
                log_write("\n");
            first_invalid = false;
            log_write("不正な見出し行: %s", line);
            continue;
        }
        char* text = line + (find_char_after(line, ']') - line);
        if (text[0] == '\r' || text[0] == '\n' || text[0] == '\0' ||
            starts_with(text, "<1F02>") || starts_with(text, "<1F03>"))
            continue;
        if (first_kept) {
            *base = (uint32_t)block;
            first_kept = false;
        }
        trim_heading(text);
        normalize_key_text(heading, text);
        if (write_title_slot(title, *base, block, offset, heading) != 0)
            return -1;
    }
    return 0;
}
