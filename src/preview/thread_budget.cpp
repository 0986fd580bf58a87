// The preview's threads for the processors it may use. The figures were
// measured with make bench on the 256 MiB book (docs/performance.md);
// below six processors the pass that renders and writes the pages is
// what the preview waits for, from six on the planner keeps several
// writers busy.
#include "preview/thread_budget.h"

static int clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

ThreadBudget thread_budget(int processors)
{
    ThreadBudget b;
    b.processors = processors < 1 ? 1 : processors;
    int cpus = b.processors;
    bool many = cpus >= 6;
    // Renderers: three below six processors (a fourth was no quicker on
    // two and four); from six on half the processors and one more, from
    // four to eight (eight were quicker than six and four on 15).
    b.renderers = many ? clamp(cpus / 2 + 1, 4, RENDERERS_MAX) : 3;
    // Writers of pages: one below six processors, where it keeps up with
    // the three renderers on the planner's thread; from six on a quarter
    // of the processors and one more, from two to four (four were quicker
    // than three on 15).
    b.page_writers = many ? clamp(cpus / 4 + 1, 2, 4) : 1;
    // The keys are the most records: their runs take a second worker
    // from six processors on.
    b.key_workers = many ? 2 : 1;
    // Key ranges: a merge and an emitter each, beside the link check's
    // two (one range on up to five processors, two on six or seven).
    b.key_ranges = clamp(cpus / 2 - 1, 1, KEY_RANGES_MAX);
    // Shard writers of a range: the processors shared by the ranges, one
    // of each share left to its merge.
    b.shard_workers = clamp(cpus / b.key_ranges - 1, 1, SHARD_WORKERS_MAX);
    // The gaiji are recognized before anything else runs: every
    // processor, each recognizing its share.
    b.recognizers = clamp(cpus, 1, RECOGNIZERS_MAX);
    return b;
}
