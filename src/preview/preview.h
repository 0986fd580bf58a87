// dictbake-preview: the pages and the report made from one conversion.
//
// The preview directory, beside dictbake.ini:
//   index.html           title, counts, contents by first key character
//                        (a kana and a Latin table), and the first page's
//                        entries
//   others.html          the other first characters of the keys, by group
//   p0001.html ...       the entries, at most PAGE_ENTRIES to a page
//   search.html          prefix search over every key
//   search/index.js      the first key of each shard; search/s0001.js ...
//                        the shards, loaded only when a query needs them
//   pages.js             the first position id of each page, so that a
//                        link finds the page of its target
//   gaiji.js             every gaiji bitmap, for the search and the report
//   gaiji.map            the character of every gaiji (gaiji_guesses.h)
//   guesses.js           every gaiji's guess, for the sheet of the report
//   report.json          the counts and the first cases of each finding
//   report.html          the same for a person
//   preview.js, search.js, style.css
// Data reaches a page only through script elements: browsers refuse to
// fetch() files opened from disk.
//
// One Preview record owns everything of a run; the passes fill it in turn.
#ifndef DICTBAKE_PREVIEW_H
#define DICTBAKE_PREVIEW_H

#include "book/left_in_book.h"
#include "preview/gaiji_fonts.h"
#include "preview/out_file.h"
#include "preview/thread_budget.h"

enum {
    PAGE_ENTRIES = 1000,        // entries on a page at most
    PAGE_READ_BYTES = 1 << 19,  // a page whose entries took this much of the HTML file
                                // takes no further one
    EXAMPLE_LIMIT = 100,        // cases kept of each finding
    PREVIEW_PATH_SIZE = 4096,
};

// The kinds of keys, as the report counts them.
enum KeyKind { KEY_KANA, KEY_HYOKI, KEY_ALPHA, KEY_AUTOKANA, KEY_KIND_COUNT };
extern const char* const KEY_KIND_NAMES[KEY_KIND_COUNT];  // "kana", ...

// The heading of a place in the text before the first entry, which has
// no heading and no id of its own.
extern const char LEAD_IN_HEADING[];  // "(lead-in)"

// One case of a finding, UTF-8. Which fields a finding fills is said
// where it is written (report.cpp).
struct Example {
    char kind[32];
    char what[PLACE_TEXT_SIZE];
    char at[32];
    char to[32];
    Place place;  // page 0: no page known (the id alone)
};

struct Finding {
    long long count;
    int kept;
    Example items[EXAMPLE_LIMIT];
};

// Counts a case; returns the place for its details while fewer than
// EXAMPLE_LIMIT are kept, else NULL.
Example* add_case(Finding* finding);

struct LineSorter;

// Why honmon.txt was not checked against the index data files.
enum BodyUnchecked {
    BODY_FILE_UNREADABLE,  // body_file is there but cannot be read to its end
    BODY_FILE_MISSING,     // body_file is not there
    BODY_NO_INDEX_DATA,    // no index data file is there
    BODY_OUT_OF_MEMORY,
};

// Where a page ends: before the first block after it holds entries
// entries, or after the entry that took it past bytes of the HTML file.
struct PageLimits {
    int entries;
    long long bytes;
};
extern const PageLimits PAGE_LIMITS;  // PAGE_ENTRIES, PAGE_READ_BYTES

struct Preview {
    ThreadBudget budget;
    PageLimits page_limits;
    long long chunk_size;  // of the chunked passes; 0: CHUNK_SIZE (tests take smaller)

    // The conversion.
    char html_path[PREVIEW_PATH_SIZE];
    char map_path[PREVIEW_PATH_SIZE];
    char font_path[PREVIEW_PATH_SIZE];
    char title[PLACE_TEXT_SIZE * 2];  // BOOKTITLE as UTF-8
    GaijiTable gaiji;

    // What the pages hold.
    long long entries;
    long long keys[KEY_KIND_COUNT];
    long long links;
    int pages;
    long long first_page_start;  // the entries of page 1 in its file:
    long long first_page_end;    // from <main> to </main>
    Finding undecodable;
    Finding unresolved_links;

    // From dictbake.log; when it cannot be read to its end, its findings
    // are not checked.
    bool log_found;
    bool log_unreadable;
    bool last_run_failed;
    Finding unused_index_entries;
    long long unused_by_kind[3];
    Finding invalid_lines;
    Finding cut_lines;             // lines, keys and headings cut by dictbake
    Finding entries_without_term;  // headings too long for a term

    // From honmon.txt and the index data files; not checked when one of
    // them cannot be read to its end.
    bool body_checked;
    BodyUnchecked body_unchecked;  // why not, when not,
    char body_file[32];            // and the file it names
    Finding headings_without_entry;

    // From left-in-book.txt, which dictbake-dump leaves beside its dumps:
    // what they left in the book. Not there: left_found is false.
    bool left_found;
    int left_count;
    LeftItem left[LEFT_ITEMS_MAX];

    // What the gaiji are (gaiji_guesses.h): whether the recognizer's data
    // was read, whether each set's codes in the book came from its dump
    // (full width, half width), the user's map, and the count of each
    // kind of guess among the defined gaiji.
    bool recognizer_found;
    bool dump_codes[2];
    bool user_map_found;
    long long user_map_lines;  // lines that named a gaiji of the book
    Finding user_map_errors;   // its malformed lines: at, the number; what, the line
    long long guesses[GUESS_KINDS];

    // The records of the page pass, sorted as they come (external_sort.h)
    // and taken by the search index and the link check.
    LineSorter* key_sorter;
    LineSorter* link_sorter;

    // The search index and the contents.
    long long search_keys;
    int shards;
};

// Paths of the preview's own files.
extern const char PREVIEW_DIR[];           // "preview"
extern const char KEYS_WORK_FILE[];        // base name of the keys' sort runs
extern const char LINKS_WORK_FILE[];       // the same for the links and ids

// A file name inside the preview directory, into out.
void preview_path(char* out, size_t size, const char* name);

// "p0001.html" for page 1.
void page_file_name(char* out, size_t size, int page);

// The common head of every page: doctype, title, style sheet, the bar
// with the links to the contents, the search and the report.
void out_page_head(OutFile* out, const Preview* preview, const char* subtitle);

// The pager of a bar: the page's number, with the links to the previous
// and the next page when there are such.
void out_pager(OutFile* out, int page, bool has_next);

// The bar after the entries of page: the ways back to the contents and to
// the search, and the pager (none for page 0, a page of no number).
void out_foot_bar(OutFile* out, int page, bool has_next);

#endif
