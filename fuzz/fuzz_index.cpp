// Index and heading dumps of arbitrary bytes: every converted line keeps
// its fixed columns and a key of at most 255 bytes, and no normalised text
// outgrows its buffer.
#include <cstdio>
#include <cstring>
#include <string>

#include "dictbake.h"
#include "fuzz_support.h"
#include "index/index.h"
#include "platform/text_reader.h"

static bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// "%08lX|%04X|%08lX|%04X|" then the key, "|" and the line end.
static void check_converted_line(const char* line, size_t length)
{
    if (length < 30 || line[length - 1] != '\n' || line[length - 2] != '|' || length - 30 > 255)
        abort();
    for (size_t i = 0; i < 28; i++) {
        bool bar = i == 8 || i == 13 || i == 22 || i == 27;
        if (bar ? line[i] != '|' : !is_hex_digit(line[i]))
            abort();
    }
}

static void check_work_file()
{
    FILE* work = fopen("work.tmp", "rb");
    if (work == NULL)
        abort();
    char line[2048];
    while (fgets(line, sizeof line, work) != NULL)
        check_converted_line(line, strlen(line));
    fclose(work);
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    fuzz::enter_work_dir();
    remove("dictbake.log");
    g_run = RunContext{};

    fuzz::ExactText text(data, size);
    char out[KEY_TEXT_SIZE + 16];
    memset(out, 0x55, sizeof out);
    normalize_key_text(out, text.c_str());
    if (strlen(out) > KEY_TEXT_SIZE - 1 || out[KEY_TEXT_SIZE] != 0x55)
        abort();

    fuzz::write_file("dump.txt", data, size);
    TextReader dump;
    if (text_reader_open(&dump, "dump.txt") != 0)
        abort();
    FILE* work = fopen("work.tmp", "wb");
    if (work == NULL)
        abort();
    convert_index_dump(&dump, work);
    fclose(work);
    text_reader_close(&dump);
    check_work_file();

    if (text_reader_open(&dump, "dump.txt") != 0)
        abort();
    FILE* title = fopen("title.dat", "wb");
    if (title == NULL)
        abort();
    uint32_t base = 0;
    build_title_file(&dump, title, &base);
    fclose(title);
    text_reader_close(&dump);
    return 0;
}
