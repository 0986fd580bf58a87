// What the last run in dictbake.log left out: unused index entries and
// invalid dump lines. The log holds every run one after the other; only
// the lines after its last "開始時刻: " count.
//
//   使われないかなインデックスがあります
//     本文位置=[00000002:0012], インデックス=[00000002:0010]くも
//   不正なインデックス行: ...the line...
//   不正な見出し行: ...the line...
//
// The kind of an invalid line is that of the step whose progress line
// stands before it ("かなインデックスデータを変換しています...").
#ifndef DICTBAKE_PREVIEW_RUN_LOG_H
#define DICTBAKE_PREVIEW_RUN_LOG_H

#include "preview/preview.h"

// Reads path into preview. A missing log is no failure: log_found stays
// false.
void read_run_log(Preview* preview, const char* path);

#endif
