// Where a book lies (see book_place.h): names in a directory, no libeb.
#include "dump/book_place.h"

#include <cstring>

#include "platform/platform.h"

// Finds the directory that holds a catalog file by looking at names alone. holds_catalog tests one
// directory, and find_book_below applies that test to the entries below a directory, carrying the
// best name through the callback's argument.
enum { BOOK_PATH_SIZE = 4096 };

bool is_catalog_name(const char* name)
{
    static const char* const BASES[] = {"CATALOGS", "CATALOG"};
    static const char* const ENDS[] = {"", ".", ";1", ".;1"};
    for (const char* base : BASES) {
        size_t length = strlen(base);
        bool same = true;
        for (size_t i = 0; i < length && same; i++) {
            char c = name[i];
            // Folds ASCII letters only. A name shorter than base fails at its terminator, so
            // nothing beyond it is read.
            same = (c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c) == base[i];
        }
        if (!same)
            continue;
        // The rest must match a whole ending: "catalog.;1" leaves ".;1" after CATALOG and passes,
        // "CATALOG.TXT" does not.
        for (const char* end : ENDS) {
            if (strcmp(name + length, end) == 0)
                return true;
        }
    }
    return false;
}

static bool stop_at_catalog(const char* name, void* found)
{
    *(bool*)found = is_catalog_name(name);
    // Asks to stop at the first hit; a later name would overwrite found with false.
    return !*(bool*)found;
}

bool holds_catalog(const char* dir)
{
    bool found = false;
    return platform_list_dir(dir, stop_at_catalog, &found) == 0 && found;
}

// The search of find_book_below: the directory searched and the first
// name so far of a subdirectory with a catalog.
struct BookBelow {
    const char* dir;
    char name[BOOK_PATH_SIZE];
};

static bool note_book_below(const char* name, void* arg)
{
    BookBelow* below = (BookBelow*)arg;
    char path[BOOK_PATH_SIZE];
    bool is_dir = false;
    // The name is compared first, so directories that cannot win are not opened. The length test
    // keeps the strcpy in bounds.
    if ((below->name[0] == '\0' || strcmp(name, below->name) < 0)
        && platform_join_path(below->dir, name, path, sizeof path) == 0
        && platform_file_status(path, &is_dir) == 0 && is_dir && holds_catalog(path)
        && strlen(name) < sizeof below->name)
        strcpy(below->name, name);
    // Goes on after a hit, since a smaller name may still follow.
    return true;
}

bool find_book_below(const char* dir, char* out, size_t size)
{
    BookBelow below;
    below.dir = dir;
    below.name[0] = '\0';
    return platform_list_dir(dir, note_book_below, &below) == 0 && below.name[0] != '\0'
           && platform_join_path(dir, below.name, out, size) == 0;
}
