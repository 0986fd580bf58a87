// The preview's shared names and helpers; see preview.h.
#include "preview/preview.h"

#include <cstdio>
#include <cstring>

// Builds the HTML shared by the preview's pages and keeps its common names and limits. The head,
// pager and foot bar write straight to the caller's OutFile, and the pager takes its link targets
// from the same function that names page files. Findings are tallied here too, with a capped set
// of examples.
const char* const KEY_KIND_NAMES[KEY_KIND_COUNT] = {"kana", "hyoki", "alpha", "autokana"};

const char PREVIEW_DIR[] = "preview";
const char KEYS_WORK_FILE[] = "keys.tmp";
const char LINKS_WORK_FILE[] = "links.tmp";
const PageLimits PAGE_LIMITS = {PAGE_ENTRIES, PAGE_READ_BYTES};

void preview_path(char* out, size_t size, const char* name)
{
    snprintf(out, size, "%s/%s", PREVIEW_DIR, name);
}

// Counts the case even when the examples are full, so count can exceed kept. Callers must handle
// NULL, returned once kept reaches EXAMPLE_LIMIT; otherwise they fill in a zeroed slot that stays
// inside the finding.
Example* add_case(Finding* finding)
{
    finding->count++;
    if (finding->kept == EXAMPLE_LIMIT)
        return NULL;
    Example* example = &finding->items[finding->kept++];
    memset(example, 0, sizeof *example);
    return example;
}

// Pads to four digits, so page 7 gives p0007.html; page 12345 simply gets a longer name.
void page_file_name(char* out, size_t size, int page)
{
    snprintf(out, size, "p%04d.html", page);
}

// Leaves body and nav open, so the caller can add to the bar but must close both. An empty
// subtitle drops the separator too.
void out_page_head(OutFile* out, const Preview* preview, const char* subtitle)
{
    out_text(out, "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    out_html_text(out, preview->title);
    if (subtitle[0] != '\0') {
        out_text(out, " \xE2\x80\x94 ");
        out_html_text(out, subtitle);
    }
    out_text(out, "</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n"
                  "<nav class=\"bar\"><a class=\"book\" href=\"index.html\">");
    out_html_text(out, preview->title);
    out_text(out, u8"</a> <a href=\"search.html\">検索</a> <a href=\"report.html\">レポート</a>");
}

void out_pager(OutFile* out, int page, bool has_next)
{
    char name[32];
    out_text(out, " <span class=\"pager\">");
    if (page > 1) {
        page_file_name(name, sizeof name, page - 1);
        out_text(out, "<a rel=\"prev\" href=\"");
        out_text(out, name);
        out_text(out, u8"\" title=\"前のページ\">←</a> ");
    }
    out_number(out, page);
    out_text(out, u8"ページ");
    if (has_next) {
        page_file_name(name, sizeof name, page + 1);
        out_text(out, " <a rel=\"next\" href=\"");
        out_text(out, name);
        out_text(out, u8"\" title=\"次のページ\">→</a>");
    }
    out_text(out, "</span>");
}

void out_foot_bar(OutFile* out, int page, bool has_next)
{
    out_text(out, u8"<nav class=\"bar\"><a href=\"index.html\">目次</a> <a href=\"search.html\">検索</a>");
    // Page 0 means a page outside the numbered sequence, which gets no pager.
    if (page > 0)
        out_pager(out, page, has_next);
    out_text(out, "</nav>\n");
}
