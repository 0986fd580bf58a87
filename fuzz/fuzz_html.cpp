// The HTML step on arbitrary files: a body dump, then after a line
// "--kana--" a kana index data file, after "--titles--" its title data
// file and after "--hyoki--" a written-form index data file (whose
// title data file is the same). The first byte sets AUTOKANA (bit 0) and
// a small chunk size for the body (the rest), the next four the title
// base. The merge ends, writes the whole file with its footer, and
// reports success; the body read in one chunk and in small chunks gives
// the same file and log. The workers' jobs are mostly done in line (more
// runs a second, and the memory a sanitizer keeps for every thread
// started stays small); one input in 256 runs them on threads.
#include <cstdio>
#include <cstring>
#include <string>

#include "dictbake.h"
#include "fuzz_support.h"
#include "html/html_writer.h"
#include "io/chunked_pass.h"
#include "platform/platform.h"

static std::string read_all(const char* name)
{
    std::string bytes;
    FILE* file = fopen(name, "rb");
    if (file == NULL)
        abort();
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, n);
    fclose(file);
    return bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 5)
        return 0;
    fuzz::InWorkDir in_work_dir;
    std::string input((const char*)data + 5, size - 5);
    std::string body, rest, kana, titles, hyoki;
    fuzz::split_input(input, "--kana--\n", &body, &rest);
    fuzz::split_input(rest, "--titles--\n", &kana, &rest);
    fuzz::split_input(rest, "--hyoki--\n", &titles, &hyoki);
    fuzz::write_file("honmon.txt", body);
    fuzz::write_file("fkindex.dat", kana);
    fuzz::write_file("fktitle.dat", titles);
    fuzz::write_file("fhindex.dat", hyoki);
    fuzz::write_file("fhtitle.dat", titles);

    g_run = RunContext{};
    strcpy(g_run.html_name, "out.html");
    g_run.auto_kana = data[0] & 1;
    uint32_t base = (uint32_t)data[1] << 24 | (uint32_t)data[2] << 16 | data[3] << 8 | data[4];
    g_run.kana_title_base = base;
    g_run.hyoki_title_base = base;
    GaijiNumbering* n = &g_run.gaiji;
    n->full_first_code_point = 0xE000;
    n->full_first_row = 0xA1;
    n->half_first_code_point = 0xE010;
    n->half_first_row = 0xA2;
    n->full_dump_start_row = 0xA1;
    n->full_dump_start_cell = 0x21;
    n->half_dump_start_row = 0xA1;
    n->half_dump_start_cell = 0x21;

    platform_set_threads_allowed(size % 256 == 0);
    remove("dictbake.log");
    g_run.chunk_size = 1LL << 40;
    if (write_html() != 0 || !g_run.has_kana || !g_run.has_hyoki)
        abort();
    std::string html = read_all("out.html");
    const char footer[] = "</dl>\n</body>\n</html>\n";
    if (html.size() < sizeof footer ||
        html.compare(html.size() - (sizeof footer - 1), sizeof footer - 1, footer) != 0)
        abort();
    std::string log = read_all("dictbake.log");

    remove("dictbake.log");
    g_run.chunk_size = 1 + (data[0] >> 1) % 64;
    if (write_html() != 0 || read_all("out.html") != html || read_all("dictbake.log") != log)
        abort();
    g_run.chunk_size = 0;
    remove("dictbake.log");
    return 0;
}
