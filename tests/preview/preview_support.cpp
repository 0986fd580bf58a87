// The shared part of the preview tests; see preview_support.h.
#include "preview/preview_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

namespace preview_support {

const std::string SOURCE_DIR = DICTBAKE_SOURCE_DIR;
const std::string SAMPLE_DIR = SOURCE_DIR + "/examples/sample/";

const char* const SAMPLE_FILES[10] = {
    "dictbake.ini", "honmon.txt",  "fkindex.txt", "fktitle.txt", "fhindex.txt",
    "fhtitle.txt",  "faindex.txt", "fatitle.txt", "zgaiji.txt",  "hgaiji.txt",
};

// Runs the command through the shell, so it may hold operators; in a chain such as "a && b" the
// redirections apply to b alone. Every call overwrites out.txt and err.txt, which are read back
// before returning. The status is -1 when system reports no normal exit.
Command run(const std::string& command, const std::string& scratch)
{
    std::string line = command + " > '" + scratch + "/out.txt' 2> '" + scratch + "/err.txt'";
    int raw = system(line.c_str());
    Command result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = e2e::read_file(scratch + "/out.txt");
    result.err = e2e::read_file(scratch + "/err.txt");
    return result;
}

// Keeps spaces and most special characters from the shell. The path must not hold a single quote,
// which would end the quoting.
std::string shell_quoted(const std::string& path)
{
    return "'" + path + "'";
}

Command preview(const e2e::Book& book, const std::string& dir)
{
    return run(shell_quoted(DICTBAKE_PREVIEW_BINARY) + " " + shell_quoted(dir), book.root());
}

void copy_sample(const e2e::Book& book)
{
    for (const char* name : SAMPLE_FILES)
        book.write(name, e2e::read_file(SAMPLE_DIR + name));
}

// Both gaiji files are well formed but list no gaiji. No out/HAND.html is written here.
void write_gaiji_less_book(const e2e::Book& book)
{
    book.write("dictbake.ini", "BASEPATH=out\nBOOKDIR=HAND\n");
    book.make_dir("out");
    book.write("out/GaijiMap.xml", "<?xml version=\"1.0\"?>\n<gaijiSet>\n</gaijiSet>\n");
    book.write("out/Gaiji.xml", "<?xml version=\"1.0\"?>\n<gaijiData>\n</gaijiData>\n");
}

// Goes on one character after each hit, so overlapping ones count: "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

std::string without_guesses(const std::string& markup)
{
    // Drops the hidden attribute and the title behind it, but puts back the bracket that closes
    // the opening tag. The pattern stops at the first less-than sign, which is enough because a
    // guess of that character stands escaped in the page.
    std::string out = std::regex_replace(markup, std::regex(" aria-hidden=\"true\"><title>[^<]*</title>"), ">");
    return std::regex_replace(out, std::regex("<span class=\"gaiji-text\">[^<]*</span>"), "");
}

std::string golden(const std::string& name)
{
    return e2e::read_file(SOURCE_DIR + "/tests/preview/golden/" + name);
}

std::string chromium()
{
    const char* env = getenv("DICTBAKE_CHROMIUM");
    // A variable that is set decides alone: if its program cannot be run the result is empty, and
    // PATH is not searched.
    if (env != NULL && env[0] != '\0')
        return access(env, X_OK) == 0 ? env : "";
    const char* path = getenv("PATH");
    std::string dirs = path != NULL ? path : "/usr/bin";
    size_t start = 0;
    // Takes PATH apart at the colons. In "/usr/bin:/bin" the first part ends at 8, the second runs
    // from 9 to the end at 13, and start then becomes 14, which ends the loop.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/chromium";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// Headless Chromium with a profile of its own, kept off the network, on
// url with the flags given; its dump of the DOM.
static std::string browse(const e2e::Book& book, const std::string& flags, const std::string& url)
{
    std::string profile = book.root() + "/chromium-profile";
    // Emptied before every call, so that nothing stored by an earlier page reaches the next one.
    run("rm -rf " + shell_quoted(profile) + " && mkdir " + shell_quoted(profile), book.root());
    // Chromium does not start as root with its sandbox on, hence the extra flag for that user. The
    // budget of 5000 milliseconds of virtual time leaves room for the 1000 that layout waits
    // before it reads the page. The given flags must begin with a space, since they are appended
    // as they are.
    std::string command = shell_quoted(chromium()) +
                          " --headless --disable-gpu --disable-quic --no-first-run"
                          " --disable-background-networking --disable-component-update"
                          " --disable-sync --user-data-dir=" + shell_quoted(profile) +
                          (geteuid() == 0 ? " --no-sandbox" : "") + flags +
                          " --virtual-time-budget=5000 --dump-dom " + shell_quoted(url);
    Command result = run(command, book.root());
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

std::string dom(const e2e::Book& book, const std::string& page)
{
    // The page may carry a query, as in "search.html?q=x".
    return browse(book, "", "file://" + book.path("preview/" + page));
}

// Text of the dumped DOM back to what the script returned.
static std::string unescaped(const std::string& text)
{
    // The ampersand comes last. If it were restored first, an escaped ampersand followed by "lt;"
    // would become an entity and then wrongly a less-than sign.
    static const char* const ENTITIES[][2] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\xC2\xA0"},
                                              {"&amp;", "&"}};
    std::string out = text;
    for (const auto& entity : ENTITIES) {
        std::string from = entity[0];
        for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + 1))
            out.replace(at, from.size(), entity[1]);
    }
    return out;
}

// Measures a page in a frame of the given size. The script is the body of a function with the
// page's document as d and its window as w, and must return its result; that is written as text
// between square brackets, cut out of the dump and unescaped.
std::string layout(const e2e::Book& book, const std::string& page, int width, int height,
                   const std::string& script)
{
    // The frame is the page's window; the test's page reads it once the
    // page's own scripts (and the shards a search loads) are done.
    std::string frame = "<!DOCTYPE html>\n<html><body style=\"margin:0\">\n"
                        "<iframe id=\"page\" style=\"border:0;display:block\" width=\"" +
                        std::to_string(width) + "\" height=\"" + std::to_string(height) +
                        "\" src=\"file://" + book.path("preview/" + page) +
                        "\"></iframe>\n<pre id=\"figures\"></pre>\n<script>\n"
                        "document.getElementById(\"page\").onload = function () {\n"
                        "  var frame = this;\n"
                        "  setTimeout(function () {\n"
                        "    var figures = (function (d, w) {\n" + script + "\n"
                        "    })(frame.contentDocument, frame.contentWindow);\n"
                        "    document.getElementById(\"figures\").textContent = \"[\" + figures + \"]\";\n"
                        "  }, 1000);\n};\n</script>\n</body></html>\n";
    std::string path = book.root() + "/layout.html";
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    // The expectation above only records the failure and goes on, so the null file must be caught
    // here.
    if (file == NULL)
        return "";
    fwrite(frame.data(), 1, frame.size(), file);
    fclose(file);
    // The file flag lets the outer page read a frame loaded from another file. The window is 20
    // wider and 100 higher than the frame, so that the frame fits in it whole.
    std::string flags = " --allow-file-access-from-files --hide-scrollbars --window-size=" +
                        std::to_string(width + 20) + "," + std::to_string(height + 100);
    std::string out = browse(book, flags, "file://" + path);
    // The element starts out empty, so the bracket is found only once the script has returned. A
    // result that is an empty string still gives a pair of brackets and differs from a failure.
    const std::string open = "<pre id=\"figures\">[";
    size_t start = out.find(open);
    size_t end = out.find("]</pre>", start);
    EXPECT_TRUE(start != std::string::npos && end != std::string::npos)
        << page << " gave no figures:\n" << out.substr(0, 2000);
    if (start == std::string::npos || end == std::string::npos)
        return "";
    // Unescaped only after the cut: while the result is still escaped, it cannot contain the
    // closing tag that marks its end.
    return unescaped(out.substr(start + open.size(), end - start - open.size()));
}

}  // namespace preview_support
