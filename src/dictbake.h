// Shared types of the conversion run.
//
// One RunContext lives for the whole run (g_run). The steps read and fill
// it in order: settings, gaiji numbering, title bases, the index flags.
// Every text field is a NUL-terminated Shift_JIS byte string, empty at
// start; numbers are 0 and flags false.
//
// Body positions are written by the dumps as "[%lx:%x]" (block, offset in
// a 2048-byte block) and by the converted index lines as "%08lX|%04X".
#ifndef DICTBAKE_H
#define DICTBAKE_H

#include <cstddef>
#include <cstdint>
#include <ctime>

// Room for one settings value: 1023 bytes from the value buffer, one
// appended separator, ".html" for the derived name, and the NUL.
enum { SETTING_TEXT_SIZE = 1040 };

// Bytes of body text in one block of the book.
enum { BLOCK_SIZE = 2048 };

struct TextPos {
    uint32_t block;
    uint32_t offset;
};

// block * 2048 + offset, modulo 2^32.
inline uint32_t text_pos_linear(TextPos pos)
{
    return pos.block * (uint32_t)BLOCK_SIZE + pos.offset;
}

// An offset of exactly 2048 is offset 0 of the next block.
inline TextPos text_pos_normalize(TextPos pos)
{
    if (pos.offset == (uint32_t)BLOCK_SIZE) {
        pos.block += 1;
        pos.offset = 0;
    }
    return pos;
}

// New codes of the gaiji, fixed by make_gaiji_files and read by
// gaiji_char_ref. The dump start fields stay 0 when a dump declares none.
struct GaijiNumbering {
    int32_t full_first_code_point;
    int32_t full_first_row;
    int32_t half_first_code_point;
    int32_t half_first_row;
    int32_t full_dump_start_row;
    int32_t full_dump_start_cell;
    int32_t half_dump_start_row;
    int32_t half_dump_start_cell;
};

struct RunContext {
    time_t start_time;

    // Settings, loaded from dictbake.ini.
    char base_path[SETTING_TEXT_SIZE];
    char out_path[SETTING_TEXT_SIZE];
    char sort_cmd[SETTING_TEXT_SIZE];
    // The sort program is one of the platform's own, which orders whole
    // lines in plain byte order: the work files may come in sorted runs.
    bool sort_byte_order;
    int32_t auto_kana;
    int32_t eb_type;
    char book_title[SETTING_TEXT_SIZE];
    char book_type[SETTING_TEXT_SIZE];
    char book_dir[SETTING_TEXT_SIZE];
    char html_name[SETTING_TEXT_SIZE];
    char definition_name[SETTING_TEXT_SIZE];

    GaijiNumbering gaiji;

    // Block of the first kept heading of each title data file.
    uint32_t kana_title_base;
    uint32_t hyoki_title_base;
    uint32_t alpha_title_base;

    // Left by the HTML step for the definition file.
    bool has_kana;
    bool has_hyoki;
    bool has_alpha;
    bool kana_added;

    // The chunk size of the steps' chunked passes; 0: CHUNK_SIZE (tests
    // take smaller chunks).
    long long chunk_size;
};

extern RunContext g_run;

// How the run spreads its work over the processors it may use, decided
// here alone from their number:
// - threads: the workers of a pass get threads of their own (on one
//   processor they would only take turns with the step's own thread);
// - overlap: the index step starts each sort as soon as its work file is
//   complete and goes on with the next kinds while it runs (the sort
//   leaves a processor idle while it reads its input and writes its
//   output);
// - beside: the alpha index is converted on a worker of its own beside
//   the other kinds.
struct RunBudget {
    bool threads;
    bool overlap;
    bool beside;
};

RunBudget run_budget(int cpus);

// Writes the path of the output file name (one of the *_name fields) in
// the base directory into out (size bytes, terminated). 0, or -1 when it
// was cut.
int run_output_path(const char* name, char* out, size_t size);

// The three search indexes, always handled in this order.
enum IndexKind { INDEX_KANA, INDEX_HYOKI, INDEX_ALPHA, INDEX_KIND_COUNT };

// Fixed file names and the message word of one index kind.
struct IndexKindInfo {
    const char* index_dump;  // fkindex.txt
    const char* work_file;   // fkindex.tmp
    const char* data_file;   // fkindex.dat
    const char* title_dump;  // fktitle.txt
    const char* title_file;  // fktitle.dat
    const char* word;        // かな
    uint32_t RunContext::*title_base;
    bool RunContext::*present;
};

extern const IndexKindInfo INDEX_KINDS[INDEX_KIND_COUNT];

#endif
