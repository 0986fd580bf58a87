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

// The first limit bytes of a file and its size (a title file may be a
// sparse file of up to 2 GiB).
static std::string read_start(const char* name, size_t limit = 1 << 20)
{
    std::string bytes;
    FILE* file = fopen(name, "rb");
    if (file == NULL)
        return bytes;
    char chunk[65536];
    size_t n;
    while (bytes.size() < limit && (n = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, n);
    fseek(file, 0, SEEK_END);
    bytes += "--size--" + std::to_string(ftell(file));
    fclose(file);
    return bytes;
}

// The work file, title file and log of both passes with the given chunk
// size, one after the other.
static std::string convert_and_build(long long chunk_size)
{
    chunked_pass_set_chunk_size(chunk_size);
    remove("dictbake.log");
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
    std::string result = read_start("work.tmp") + "--log--" + read_start("dictbake.log");

    remove("dictbake.log");
    if (text_reader_open(&dump, "dump.txt") != 0)
        abort();
    FILE* title = fopen("title.dat", "wb");
    if (title == NULL)
        abort();
    uint32_t base = 0;
    build_title_file(&dump, title, &base);
    fclose(title);
    text_reader_close(&dump);
    return result + "--title--" + read_start("title.dat") + "--log--" + read_start("dictbake.log") +
           std::to_string(base);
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
    std::string whole = convert_and_build(1LL << 40);
    if (convert_and_build(1 + (long long)(size % 61)) != whole)
        abort();
    chunked_pass_set_chunk_size(0);
    return 0;
}
