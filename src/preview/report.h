// The report of a preview: report.json, report.html (with the gaiji sheet
// that sheet.js draws from guesses.js), guesses.js and the summary on
// standard output.
//
// report.json (UTF-8):
//   {"title": "...", "html_file": "out/SAMPLE.html", "pages": 1,
//    "entries": 6,
//    "keys": {"kana": 5, "hyoki": 6, "alpha": 5, "autokana": 1},
//    "links": 2,
//    "unresolved_links": {"count": 0, "first": [{"target": ID, "entry": ENTRY}]},
//    "gaiji_defined": 3,
//    "gaiji_used": {"count": 3, "uses": 3, "list": [GAIJI...]},
//    "gaiji_unused": {"count": 0, "list": [GAIJI...]},
//    "gaiji_without_bitmap": {"count": 0, "uses": 0, "list": [GAIJI...]},
//    "gaiji_guesses": {"sure": 2, "unsure": 1, "unknown": 0, "recognized": true},
//    "gaiji_map": null  (or {"file": "gaiji.map", "lines": 3, "malformed":
//        {"count": 1, "first": [{"line": 7, "text": "..."}]}}),
//    "undecodable": {"count": 0, "first": [{"bytes": "85 40", "entry": ENTRY}]},
//    "unused_index_entries": {"count": 0, "kana": 0, "hyoki": 0, "alpha": 0,
//        "first": [{"kind": "kana", "body": "00000002:0012",
//                   "index": "00000002:0010", "key": "..."}]},
//    "invalid_lines": {"count": 0, "first": [{"kind": "kana index", "line": "..."}]},
//    "cut_by_dictbake": {"count": 0, "first": [{"file": "honmon.txt",
//        "position": "00000010:0100", "what": "converted line, link text"}]},
//    "entries_without_term": {"count": 0, "first": [{"position": "00000010:0100"}]},
//    "headings_without_entry": {"count": 0, "first": [{"position": ID,
//        "heading": "...", "entry_before": ENTRY}]}  (or null, see "notes"),
//    "left_in_book": {"count": 1, "items": [{"what": "figures", "count": 3,
//        "unit": "figures", "note": "..."}]}  (null without left-in-book.txt),
//    "notes": ["..."]}
//   ENTRY: {"heading": "...", "page": 1, "id": "000000010762"} ("page" null
//          when only the id is known); GAIJI: {"code": "E000", "ebcode":
//          "A121", "width": 16, "uses": 1, "first_entry": ENTRY, GUESS} (a
//          defined gaiji's GUESS as preview/gaiji_guesses.h writes it).
// "first" lists hold the first cases, at most EXAMPLE_LIMIT.
#ifndef DICTBAKE_PREVIEW_REPORT_H
#define DICTBAKE_PREVIEW_REPORT_H

#include "preview/preview.h"

// Writes report.json and report.html. 0, or -1 after printing why.
int write_report(Preview* preview);

// The summary for standard output, ending with the path of index.html.
void print_summary(const Preview* preview, const char* index_path);

#endif
