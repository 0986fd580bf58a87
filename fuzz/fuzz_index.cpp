// Index and heading dumps of arbitrary bytes: every converted line keeps
// its fixed columns and a key of at most 255 bytes, no normalised text
// outgrows its buffer, and the dump read in one chunk and in small chunks
// (a size from the input's length) gives the same work file, title file
// and log. The workers' jobs are done in line, for more runs a second.
#include <cstdio>
#include <cstring>
#include <string>

#include "dictbake.h"
#include "fuzz_support.h"
#include "index/index.h"
#include "io/chunked_pass.h"
#include "io/text_reader.h"
#include "platform/platform.h"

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

static void check_work_file(const char* name)
{
    FILE* work = fopen(name, "rb");
    if (work == NULL)
        abort();
    char line[2048];
    while (fgets(line, sizeof line, work) != NULL)
        check_converted_line(line, strlen(line));
    fclose(work);
}

// True when two files (either may be missing) have the same size and the
// same first limit bytes (a title file may be a sparse file of up to
// 2 GiB), read through two buffers of the target's, reused for every
// input.
static bool same_start(const char* one, const char* other, size_t limit = 1 << 20)
{
    static char bytes[2][65536];
    FILE* files[2] = {fopen(one, "rb"), fopen(other, "rb")};
    bool same = (files[0] == NULL) == (files[1] == NULL);
    for (size_t read = 0; same && files[0] != NULL && read < limit;) {
        size_t n = fread(bytes[0], 1, sizeof bytes[0], files[0]);
        same = fread(bytes[1], 1, sizeof bytes[1], files[1]) == n && memcmp(bytes[0], bytes[1], n) == 0;
        if (n == 0)
            break;
        read += n;
    }
    if (same && files[0] != NULL) {
        fseek(files[0], 0, SEEK_END);
        fseek(files[1], 0, SEEK_END);
        same = ftell(files[0]) == ftell(files[1]);
    }
    for (FILE* file : files)
        if (file != NULL)
            fclose(file);
    return same;
}

// Both passes with the given chunk size, one after the other: the work
// file, title file and logs are left as work-TAG.tmp, title-TAG.dat,
// index-TAG.log and title-TAG.log. Returns the base block.
static uint32_t convert_and_build(long long chunk_size, const std::string& tag)
{
    g_run.chunk_size = chunk_size;
    remove("dictbake.log");
    TextReader dump;
    if (text_reader_open(&dump, "dump.txt") != 0)
        abort();
    FILE* work = fopen(("work-" + tag + ".tmp").c_str(), "wb");
    if (work == NULL)
        abort();
    convert_index_dump(&dump, work);
    fclose(work);
    text_reader_close(&dump);
    check_work_file(("work-" + tag + ".tmp").c_str());
    remove(("index-" + tag + ".log").c_str());
    rename("dictbake.log", ("index-" + tag + ".log").c_str());

    if (text_reader_open(&dump, "dump.txt") != 0)
        abort();
    FILE* title = fopen(("title-" + tag + ".dat").c_str(), "wb");
    if (title == NULL)
        abort();
    uint32_t base = 0;
    build_title_file(&dump, title, &base);
    fclose(title);
    text_reader_close(&dump);
    remove(("title-" + tag + ".log").c_str());
    rename("dictbake.log", ("title-" + tag + ".log").c_str());
    return base;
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
    platform_set_threads_allowed(false);
    uint32_t base = convert_and_build(1LL << 40, "whole");
    if (convert_and_build(1 + (long long)(size % 61), "chunks") != base)
        abort();
    for (const char* file : {"work-%s.tmp", "title-%s.dat", "index-%s.log", "title-%s.log"}) {
        char whole[32], chunks[32];
        snprintf(whole, sizeof whole, file, "whole");
        snprintf(chunks, sizeof chunks, file, "chunks");
        if (!same_start(whole, chunks))
            abort();
    }
    g_run.chunk_size = 0;
    return 0;
}
