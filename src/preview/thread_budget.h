// How many threads each pass of dictbake-preview takes, worked out once
// from the processors the process may use (thread_budget.cpp says why
// each number is what it is). Each pass takes its numbers from the
// budget in the Preview record; a test gives a budget of its own.
#ifndef DICTBAKE_PREVIEW_THREAD_BUDGET_H
#define DICTBAKE_PREVIEW_THREAD_BUDGET_H

enum {
    RENDERERS_MAX = 8,      // workers of the chunked pass that renders the lines
    PAGE_WRITERS_MAX = 8,   // writers of pages side by side (the budget takes up to four)
    KEY_RANGES_MAX = 4,     // key ranges the search index merges side by side
    SHARD_WORKERS_MAX = 3,  // shard writers of each range
    RECOGNIZERS_MAX = 8,    // threads that recognize the gaiji
};

struct ThreadBudget {
    int processors;     // those it was worked out for
    int renderers;      // render the lines of the HTML file ahead of the pages
    int page_writers;   // write the pages, each a page at a time, in turn
    int key_workers;    // write the sorted runs of the keys' records
    int key_ranges;     // search index: ranges of keys merged side by side
    int shard_workers;  // search index: shard writers of each range
    int recognizers;    // recognize the gaiji, before the pages
};

// The budget for processors (1 or more).
ThreadBudget thread_budget(int processors);

#endif
