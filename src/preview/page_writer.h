// The pages: dictbake's HTML file read once, line by line, and written
// out again as pages of entries in UTF-8, with the records the search
// index and the link check are built from.
#ifndef DICTBAKE_PREVIEW_PAGE_WRITER_H
#define DICTBAKE_PREVIEW_PAGE_WRITER_H

#include "preview/preview.h"

// Reads preview->html_path and writes the pages and pages.js into the
// preview directory, handing the records of keys and links to
// preview->key_sorter and preview->link_sorter. 0, or -1 after
// printing why (the file cannot be read, is no dictbake HTML, or a page
// cannot be written).
int write_pages(Preview* preview);

// Copies the entries of page 1 (from <main> to </main>) into out, for
// index.html. 0 or -1.
int copy_first_page(const Preview* preview, OutFile* out);


#endif
