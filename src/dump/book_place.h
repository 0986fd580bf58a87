// Where a book lies. A book is a directory with a catalog file: CATALOGS
// (EPWING) or CATALOG (older EB books), its name in either case and
// perhaps with the "." or ";1" that a disc's file system adds
// ("catalogs", "CATALOGS;1", "CATALOG.;1"). Many discs hold the book one
// level down, in a directory of its own.
#ifndef DICTBAKE_BOOK_PLACE_H
#define DICTBAKE_BOOK_PLACE_H

#include <cstddef>

// True when name is the name of a catalog file.
bool is_catalog_name(const char* name);

// True when the directory dir holds a catalog file.
bool holds_catalog(const char* dir);

// The directory one level below dir that holds a catalog file (the first
// by name when several do), joined with dir into out (size bytes,
// terminated). False when none does.
bool find_book_below(const char* dir, char* out, size_t size);

#endif
