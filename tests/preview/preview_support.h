// What the tests of dictbake-preview share: commands run through the
// shell, the sample book, and headless Chromium, which loads the pages of
// a preview from disk as a reader's browser does. The browser tests skip,
// saying why, when no Chromium is found: $DICTBAKE_CHROMIUM, else
// chromium on PATH.
#ifndef DICTBAKE_TESTS_PREVIEW_SUPPORT_H
#define DICTBAKE_TESTS_PREVIEW_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace preview_support {

extern const std::string SOURCE_DIR;
extern const std::string SAMPLE_DIR;  // examples/sample/, with its "/"
extern const char* const SAMPLE_FILES[10];

struct Command {
    int status;
    std::string out;
    std::string err;
};

// Runs a shell command line; its output is kept in files of scratch.
Command run(const std::string& command, const std::string& scratch);

std::string shell_quoted(const std::string& path);

// dictbake-preview on dir, run from the book's root.
Command preview(const e2e::Book& book, const std::string& dir);

// The dumps and settings of the sample book into book.
void copy_sample(const e2e::Book& book);

// The settings and empty gaiji files of a handmade book HAND in out/;
// its HTML is the test's own.
void write_gaiji_less_book(const e2e::Book& book);

// How often part stands in text.
size_t count(const std::string& text, const std::string& part);

// Markup of the preview without what it says of each gaiji's character
// (the title and the text a copy takes), for the tests of how gaiji are
// drawn whatever the recognizer makes of them.
std::string without_guesses(const std::string& markup);

// A file of tests/preview/golden.
std::string golden(const std::string& name);

// The Chromium to use, or "" when there is none.
std::string chromium();

#define SKIP_WITHOUT_CHROMIUM()                                                    \
    if (preview_support::chromium().empty())                                       \
    GTEST_SKIP() << "no Chromium: install it (tools/install-deps preview) or set " \
                    "DICTBAKE_CHROMIUM"

// The DOM of a page of the book's preview (a name in preview/, with a
// query or a fragment if wanted) after its scripts ran.
std::string dom(const e2e::Book& book, const std::string& page);

// What script finds in a page of the book's preview laid out width by
// height pixels, as a browser window of that size shows it. The page is
// loaded into a frame of that size, and once it has loaded and its
// scripts have run, script runs: the body of a JavaScript function of d,
// the page's document, and w, its window, that returns a string, such as
// "width=" + d.documentElement.scrollWidth. Its result is returned.
std::string layout(const e2e::Book& book, const std::string& page, int width, int height,
                   const std::string& script);

}  // namespace preview_support

#endif
