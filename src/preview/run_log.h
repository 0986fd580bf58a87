// What the last run in dictbake.log left out: unused index entries,
// invalid dump lines, lines it cut and entries it gave no term. The log holds every run one after the other; only
// the lines after its last "開始時刻: " count.
//
//   使われないかなインデックスがあります
//     本文位置=[00000002:0012], インデックス=[00000002:0010]くも
//   不正なインデックス行: ...the line...
//   不正な見出し行: ...the line...
//   本文ファイル honmon.txt の行 [00000010:0100] は変換すると 65535 バイトを超えるため、超えた部分を捨てました
//   かなインデックスファイル fkindex.txt の行 [000001A2:0000] のキーは 255 バイトを超えるため、...
//   本文ファイル honmon.txt の行 [00000010:0100] は見出しが 256 バイトを超えるため、項目を立てずに...
//
// A line cut by dictbake counts once, however many of its parts were cut
// (the messages of one line follow each other).
// The kind of an invalid line is that of the step whose progress line
// stands before it ("かなインデックスデータを変換しています...").
#ifndef DICTBAKE_PREVIEW_RUN_LOG_H
#define DICTBAKE_PREVIEW_RUN_LOG_H

#include "preview/preview.h"

// Reads path into preview. A missing log is no failure: log_found stays
// false.
void read_run_log(Preview* preview, const char* path);

#endif
