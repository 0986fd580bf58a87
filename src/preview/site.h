// The files of the preview around the pages: index.html, others.html,
// search.html, gaiji.js and the fixed style sheet and scripts.
//
// preview.js, on every page: turns each link "#ID" into "PAGE#ID" by the
// page table of pages.js (the last page whose first id is not above ID),
// and hides "next" on the last page.
// search.js, on search.html: the prefix search (search_index.h).
#ifndef DICTBAKE_PREVIEW_SITE_H
#define DICTBAKE_PREVIEW_SITE_H

#include "preview/preview.h"
#include "preview/search_index.h"

// Writes style.css, preview.js, search.js, search.html and gaiji.js. 0,
// or -1 after printing why.
int write_site_files(Preview* preview);

// Writes index.html (title, counts, the contents' tables and the first
// page) and others.html (the first characters the tables do not hold).
// 0 or -1.
int write_index_page(Preview* preview, const Contents* contents);

#endif
