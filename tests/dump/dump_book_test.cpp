// dictbake-dump on a real book: the test book is built by FreePWING from
// book/entries.txt and book/gaiji.txt when the tests start, dumped, and
// the dump converted by dictbake. Every entry must come out under each of
// its keys with its text, links and gaiji; the dumps must keep the
// formats and every position; a compressed copy must dump the same.
//
// The tests skip, saying why, when FreePWING (fpwmake) or ebzip is
// missing (tools/install-deps dump installs them). DUMP_TEST_KEEP=1 keeps
// the directories under /tmp for a look; DUMP_TEST_ROOT=DIR makes them in
// DIR and keeps them there (the Windows suite dumps every book of DIR
// again with dictbake-dump.exe, dump_windows_test.cpp).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

// Checks dictbake-dump and dictbake by comparison with the fixture: expected values are computed
// from the same entries and gaiji files that the book is built from, not from stored output. The
// suite setup fills one shared record with the paths, the outcomes of both programs and the HTML,
// and the tests read from it. Fixture text is UTF-8 and dump text Shift_JIS, so expected strings
// are converted first and compared as bytes. Tests that need a damaged, compressed or smaller book
// make it under a name of their own in the same temporary directory, so the shared book and dump
// stay as the setup left them.
const std::string SOURCES = DUMP_BOOK_SOURCES;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty text, so a
// test that cares about presence asks exists().
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole file. The temporary stream is closed at the end of the statement, so a
// command run next sees all the bytes.
void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// F_OK asks for existence alone, so a directory counts too.
bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Single quotes keep blanks and shell characters literal. The text must hold no single quote of
// its own, as none is escaped here.
std::string shell_quoted(const std::string& text)
{
    return "'" + text + "'";
}

// What a command left behind; out and err are raw bytes, Shift_JIS where the program writes it.
struct Outcome {
    int status;  // exit status, -1 when the command did not exit
    std::string out, err;
};

// Runs a shell command line with its output captured in scratch.
Outcome run(const std::string& command, const std::string& scratch)
{
    // Runs with the same scratch share these two files, so they are read back before returning.
    // The directory must exist already, and the path should be absolute because the command may
    // change directory.
    std::string out = scratch + "/.out", err = scratch + "/.err";
    // The redirections follow the whole command line, so of "a && b" they capture b alone: for "cd
    // dump && ./dictbake" that is dictbake's output.
    int raw = system((command + " > " + shell_quoted(out) + " 2> " + shell_quoted(err)).c_str());
    Outcome result;
    // system gives a wait status, not the exit code, so it has to be unpacked before it can be
    // compared with 0, 1 or 2.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

// Calls system directly instead of run, because the suite setup asks before a scratch directory
// exists. "command -v" succeeds when the shell can find the name.
bool have_program(const char* name)
{
    return system(("command -v " + std::string(name) + " > /dev/null 2>&1").c_str()) == 0;
}

std::string convert(const std::string& text, const char* from, const char* to)
{
    // iconv_open takes the target charset first, the reverse of this function's parameters.
    iconv_t convert = iconv_open(to, from);
    // A two-byte CP932 character takes at most 3 bytes in UTF-8, within the 4 reserved for it; the
    // other direction does not grow. Output that does not fit makes iconv return -1 and the check
    // below fail.
    std::string out(text.size() * 2 + 4, '\0');
    char* in_at = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* out_at = &out[0];
    size_t out_left = out.size();
    size_t done = iconv(convert, &in_at, &in_left, &out_at, &out_left);
    iconv_close(convert);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
    // returning a string cannot do.
    EXPECT_NE(done, (size_t)-1) << "not convertible: " << text;
    // iconv lowers out_left by what it writes, so the difference is the length of the result.
    out.resize(out.size() - out_left);
    return out;
}

// UTF-8 fixture text as Shift_JIS, the code of the dumps and outputs, and
// the test's own Shift_JIS literals as UTF-8.
std::string sjis(const std::string& utf8) { return convert(utf8, "UTF-8", "CP932"); }
std::string utf8(const std::string& sjis) { return convert(sjis, "CP932", "UTF-8"); }

// ---- The fixture: entries and gaiji as the parser script reads them ----

struct Entry {
    // The tag is the name that ref markup in other entries points to; the heading is already in
    // the code of the HTML, where entry_block searches for it.
    std::string tag, heading;  // Shift_JIS
    // The kind is kana, asis or alpha and decides which index the key is looked for in. The key
    // stays UTF-8 until book_key converts it.
    std::vector<std::pair<std::string, std::string>> keys;  // kind, key (UTF-8)
    std::vector<std::string> lines;                         // UTF-8 with markup
};

// A user-defined character of the fixture: full ones belong to the 16X16 font, the others to the
// 8X16 font. Names are looked up with their kind in front, so a full and a half gaiji may share
// one.
struct Gaiji {
    bool full;
    std::string name;
    std::vector<std::string> rows;  // "#" and " "
};

// An empty text gives no fields, and a separator at the very end adds no empty field: "a" and a
// tab gives one field, not two. Callers that index the result rely on the fixture having the
// fields.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    return fields;
}

// An entry line opens an entry and the key and text lines after it go to the last one opened, so
// the file must begin with an entry before any of them. Lines of an unknown kind are passed over.
std::vector<Entry> read_entries(const std::string& path)
{
    std::vector<Entry> entries;
    std::istringstream in(read_file(path));
    std::string item;
    while (std::getline(in, item)) {
        if (item.empty() || item[0] == '#')
            continue;
        std::vector<std::string> f = split(item, '\t');
        if (f[0] == "entry") {
            entries.push_back(Entry{f[1], sjis(f[2]), {}, {}});
        } else if (f[0] == "kana" || f[0] == "asis" || f[0] == "alpha") {
            entries.back().keys.push_back({f[0], f[1]});
        } else if (f[0] == "line") {
            entries.back().lines.push_back(f[1]);
        } else if (f[0] == "series") {  // as parser.pl makes them
            // Expands to as many entries as the count says. Number 2 gets the tag s002, the
            // heading 項目002, three keys ending in 002 and a text that links back to s001.
            for (int n = 1; n <= std::stoi(f[1]); n++) {
                char id[16], line[128];
                // The remainder keeps the number at three digits, so tags stay distinct up to 999
                // entries.
                snprintf(id, sizeof id, "%03d", n % 1000);
                // The heading takes the Shift_JIS literal as it is, while keys and lines are kept
                // in UTF-8 and so go through utf8() below.
                Entry entry{std::string("s") + id, "項目" + std::string(id), {}, {}};
                entry.keys = {{"kana", utf8("こうもく") + id},
                              {"asis", utf8("項目") + id},
                              {"alpha", std::string("item") + id}};
                // The first entry has no predecessor to link to.
                if (n == 1)
                    snprintf(line, sizeof line, "第%s項の説明。", id);
                else
                    snprintf(line, sizeof line, "第%s項の説明。{ref:s%03d:前の項目}", id, n - 1);
                entry.lines.push_back(utf8(line));
                entries.push_back(entry);
            }
        }
    }
    return entries;
}

// A line "full name" or "half name" opens a gaiji and the drawn rows after it are added to it, so
// a row must not come before the first such line.
std::vector<Gaiji> read_gaiji(const std::string& path)
{
    std::vector<Gaiji> gaiji;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("full ", 0) == 0 || line.rfind("half ", 0) == 0) {
            gaiji.push_back(Gaiji{line[0] == 'f', line.substr(5), {}});
            continue;
        }
        // Rows consist of # and . alone; a line with any other character is no row.
        if (line.empty() || line.find_first_not_of("#.") != std::string::npos)
            continue;  // a comment
        // Dots become spaces, the form in which the dumps and Gaiji.xml show an unset pixel:
        // "#..#" is kept as "#  #".
        for (char& c : line)
            c = c == '#' ? '#' : ' ';
        gaiji.back().rows.push_back(line);
    }
    return gaiji;
}

// The key as the book stores it: ASCII in full-width capitals.
std::string book_key(const std::string& utf8)
{
    // ASCII in a key must be letters or digits: "i" becomes "I" and then 0x82 0x68 (0x60 + 8), "1"
    // becomes 0x82 0x50 (0x4F + 1).
    std::string key = sjis(utf8), out;
    for (size_t i = 0; i < key.size(); i++) {
        unsigned char u = (unsigned char)key[i];
        // Both bytes are copied together and the second skipped, since a trail byte can have the
        // value of an ASCII letter and would otherwise be converted on its own.
        if (u >= 0x80) {  // a two-byte character stays
            out += key.substr(i, 2);
            i++;
            continue;
        }
        if (u >= 'a' && u <= 'z')
            u = (unsigned char)(u - 'a' + 'A');
        out += '\x82';
        out += (char)(u >= 'A' && u <= 'Z' ? 0x60 + u - 'A' : 0x4F + u - '0');
    }
    return out;
}

// ---- The book, its dump and dictbake's conversion, made once ----

struct Made {
    std::string skip;  // why the book could not be made
    // root stays empty until the temporary directory is made, which tells the teardown whether
    // there is anything to delete.
    std::string root, book, dump;
    // Kept without a check in the setup; EveryEntryComesOutUnderEachOfItsKeys asserts both
    // statuses and shows the output.
    Outcome dumped, converted;
    std::string html;
};

// Lives from the suite setup to the suite teardown; the fixture's methods and the tests use it
// without a null check.
Made* made = NULL;

class DumpedBook : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        made = new Made();
        if (!have_program("fpwmake") || !have_program("perl")) {
            made->skip = "FreePWING (fpwmake, Debian package freepwing) is not installed";
            return;
        }
        const char* root = getenv("DUMP_TEST_ROOT");
        char pattern[] = "/tmp/dictbake-dump-XXXXXX";
        if (root != NULL && root[0] != '\0' && (mkdir(root, 0777) == 0 || errno == EEXIST))
            made->root = root;
        else
            made->root = mkdtemp(pattern);
        made->book = made->root + "/book";
        made->dump = made->root + "/dump";
        Outcome built = run(shell_quoted(SOURCES + "/make-book.sh") + " " + shell_quoted(SOURCES + "/entries.txt")
                            + " " + shell_quoted(SOURCES + "/gaiji.txt") + " " + shell_quoted(made->book),
                        made->root);
        if (built.status != 0) {
            made->skip = "FreePWING could not build the test book: " + built.err;
            return;
        }
        made->dumped = run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(made->book) + " "
                               + shell_quoted(made->dump),
                           made->root);
        // A copy: dictbake works in the directory of its own file.
        run("cp " + shell_quoted(DICTBAKE_BINARY) + " " + shell_quoted(made->dump), made->root);
        made->converted = run("cd " + shell_quoted(made->dump) + " && ./dictbake", made->root);
        made->html = read_file(made->dump + "/out/DUMPTEST.html");
    }

    static void TearDownTestSuite()
    {
        const char* keep = getenv("DUMP_TEST_KEEP");
        const char* root = getenv("DUMP_TEST_ROOT");
        bool kept = (keep != NULL && strcmp(keep, "1") == 0) || (root != NULL && root[0] != '\0');
        if (!made->root.empty() && !kept)
            run("rm -rf " + shell_quoted(made->root), "/tmp");
        delete made;
        made = NULL;
    }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so bodies may take the book and its
        // dump for granted.
        if (!made->skip.empty())
            GTEST_SKIP() << made->skip;
    }

    std::string dump_file(const std::string& name) { return read_file(made->dump + "/" + name); }
    // One directory for all tests, so the files and directories they make in it need names that
    // differ from test to test.
    std::string scratch() { return made->root; }
};

// The text of an entry between its <dt> and the next one.
std::string entry_block(const std::string& html, const std::string& heading, std::string* id)
{
    const std::string open = "<dt id=\"";
    // Finds the heading first and then looks backwards: it must be preceded by a 12-character id
    // and the opening of the dt element, 20 bytes in all. The size test comes before the
    // subtraction, which would wrap around for a match near the start.
    size_t at = html.find("\">" + heading + "</dt>\n");
    if (at == std::string::npos || at < 12 + open.size()
        || html.compare(at - 12 - open.size(), open.size(), open) != 0)
        return "";
    *id = html.substr(at - 12, 12);
    size_t start = at - 12 - open.size();
    // Starting one byte further on keeps the block's own opening from being found; the last entry
    // runs to the end of the file.
    size_t end = html.find("<dt ", start + 1);
    return html.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A fixture line as dictbake writes it in the HTML.
std::string expected_html(const std::string& line, const std::map<std::string, std::string>& ids,
                          const std::map<std::string, int>& code_points)
{
    std::string out;
    std::regex piece("\\{(full|half|em|sub|ref):([^}:]*)(?::([^}]*))?\\}");
    std::sregex_iterator at(line.begin(), line.end(), piece), end;
    size_t done = 0;
    auto plain = [&](const std::string& text) {
        std::string converted = sjis(text);
        for (char c : converted)
            out += c == '&' ? std::string("&amp;") : std::string(1, c);
    };
    for (; at != end; ++at) {
        const std::smatch& m = *at;
        plain(line.substr(done, (size_t)m.position(0) - done));
        done = (size_t)(m.position(0) + m.length(0));
        std::string kind = m[1];
        if (kind == "full" || kind == "half") {
            char ref[16];
            snprintf(ref, sizeof ref, "&#x%04X;", code_points.at(kind + ":" + m[2].str()));
            out += ref;
        } else if (kind == "em") {
            plain(m[2]);
        } else if (kind == "sub") {
            out += "<sub>";
            plain(m[2]);
            out += "</sub>";
        } else {
            out += "<a href=\"#" + ids.at(m[2]) + "\">";
            plain(m[3]);
            out += "</a>";
        }
    }
    plain(line.substr(done));
    return out;
}

TEST_F(DumpedBook, EveryEntryComesOutUnderEachOfItsKeys)
{
    // Fatal, because without a dump and a conversion the checks below would only repeat the same
    // failure for every entry.
    ASSERT_EQ(made->dumped.status, 0) << made->dumped.err;
    ASSERT_EQ(made->converted.status, 0) << made->converted.out;
    std::string log = read_file(made->dump + "/dictbake.log");
    EXPECT_EQ(log.find("使われない"), std::string::npos) << "unused index entries:\n" << log;
    EXPECT_EQ(log.find("不正"), std::string::npos) << "invalid dump lines:\n" << log;

    std::vector<Entry> entries = read_entries(SOURCES + "/entries.txt");
    std::vector<Gaiji> gaiji = read_gaiji(SOURCES + "/gaiji.txt");
    // dictbake numbers the wide gaiji from U+E000, then the narrow ones.
    std::map<std::string, int> code_points;
    // Two passes over the fixture order: with three wide gaiji, these get U+E000 to U+E002 and the
    // first narrow one U+E003.
    int next = 0xE000;
    for (int full = 1; full >= 0; full--)
        for (const Gaiji& g : gaiji)
            if (g.full == (full == 1))
                code_points[(g.full ? "full:" : "half:") + g.name] = next++;
    std::map<std::string, std::string> ids;
    std::map<std::string, std::string> blocks;
    // A pass of its own that collects all ids; the next loop needs them to build links in either
    // direction.
    for (const Entry& e : entries) {
        blocks[e.tag] = entry_block(made->html, e.heading, &ids[e.tag]);
        ASSERT_FALSE(blocks[e.tag].empty()) << "no term for " << e.tag;
    }
    for (const Entry& e : entries) {
        const std::string& block = blocks[e.tag];
        for (const auto& key : e.keys) {
            // Only the kana keys are typed かな; asis and alpha keys both come out as 表記.
            std::string type = key.first == "kana" ? "かな" : "表記";
            std::string element = "<key title=\"" + e.heading + "\" type=\"" + type + "\">"
                                  + book_key(key.second) + "</key>\n";
            EXPECT_NE(block.find(element), std::string::npos) << e.tag << ": " << key.second;
        }
        for (const std::string& line : e.lines)
            EXPECT_NE(block.find(expected_html(line, ids, code_points)), std::string::npos)
                << e.tag << ": " << line << "\n" << block;
    }

    // Every link has its target in the file.
    std::regex link("href=\"#([0-9A-F]{12})\"");
    int links = 0;
    for (std::sregex_iterator at(made->html.begin(), made->html.end(), link), end; at != end;
         ++at, ++links) {
        std::string id = (*at)[1];
        EXPECT_TRUE(made->html.find("id=\"" + id + "\"") != std::string::npos
                    || made->html.find("name=\"" + id + "\"") != std::string::npos)
            << "dangling link " << id;
    }
    // Guards against a pattern that matches nothing, with which the loop above would pass without
    // checking a link.
    EXPECT_GT(links, 400);

    // Every gaiji has its map line and its bitmap as the fixture draws it.
    std::string map = read_file(made->dump + "/out/GaijiMap.xml");
    std::string font = read_file(made->dump + "/out/Gaiji.xml");
    for (const Gaiji& g : gaiji) {
        char unicode[16];
        snprintf(unicode, sizeof unicode, "#x%04X", code_points[(g.full ? "full:" : "half:") + g.name]);
        EXPECT_NE(map.find(std::string("unicode=\"") + unicode + "\""), std::string::npos) << g.name;
        size_t at = font.find(std::string("unicode=\"") + unicode + "\">\n");
        ASSERT_NE(at, std::string::npos) << g.name;
        // The bitmap begins on the line after the opening element. Just as many bytes as the
        // fixture's rows make up are compared, since other characters follow.
        std::string rows = font.substr(font.find('\n', at) + 1);
        std::string expected;
        for (const std::string& row : g.rows)
            expected += row + "\n";
        EXPECT_EQ(rows.substr(0, expected.size()), expected) << g.name;
    }
    // The opposite direction: references found in the text must have a line in the map, whether or
    // not the fixture names them.
    std::regex reference("&#x(E[0-9A-F]{3});");
    for (std::sregex_iterator at(made->html.begin(), made->html.end(), reference), end; at != end;
         ++at)
        EXPECT_NE(map.find("unicode=\"#x" + (*at)[1].str() + "\""), std::string::npos);
}

// Book bytes of a piece of dump markup: 2 a character or tag, 6 a
// bracketed link target.
size_t book_length(const std::string& markup)
{
    // Counts what the markup occupied in the book, not its own size: a tag, one character, the tag
    // 1F62 and its target "[3:2]" make 2 + 2 + 2 + 6 = 12. Stepping over whole characters keeps a
    // trail byte 0x5B from being taken for a bracket.
    size_t length = 0;
    for (size_t i = 0; i < markup.size();) {
        if (markup[i] == '<') {
            i += 6, length += 2;
        } else if (markup[i] == '[') {
            i = markup.find(']', i) + 1, length += 6;
        } else {
            i += 2, length += 2;
        }
    }
    return length;
}

// Dump markup: two-byte characters, six-byte tags, "[page:offset]" after
// a link's end tag.
bool well_formed(const std::string& text)
{
    // Static, so the two expressions are compiled once and not for each of the many lines.
    static const std::regex tag("<[0-9A-F]{4}>"), target("\\[[0-9a-f]+:[0-9a-f]+\\]");
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        // A tag cut off by the end of the text does not match in full and falls through to the
        // failure below, as "<" leads no character.
        if (c == '<' && std::regex_match(text.substr(i, 6), tag)) {
            i += 6;
        } else if (c == '[' && i >= 6 && text.compare(i - 6, 6, "<1F62>") == 0) {
            // A bracket is accepted directly behind the tag 1F62 and nowhere else; it must be
            // closed and hold two lowercase hex numbers.
            size_t end = text.find(']', i);
            if (end == std::string::npos || !std::regex_match(text.substr(i, end + 1 - i), target))
                return false;
            i = end + 1;
        } else if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < text.size()) {
            // A lead byte needs a byte after it, whose value is not examined. One-byte characters,
            // half-width katakana included, are refused.
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

unsigned long long position_of(const std::string& page, const std::string& offset)
{
    // Pages are counted from 1 and hold 2048 bytes, both numbers being hexadecimal: [3:2] is (3 -
    // 1) * 2048 + 2 = 4098.
    return (std::stoull(page, NULL, 16) - 1) * 2048 + std::stoull(offset, NULL, 16);
}

// Adds up the book length of the lines and requires the next position to equal the sum, so a byte
// lost or invented in the dump shows at the following line.
TEST_F(DumpedBook, BodyLinesKeepEveryPosition)
{
    std::istringstream body(dump_file("honmon.txt"));
    std::regex line_form("\\[([0-9a-f]+):([0-9a-f]+)\\](.*)");
    std::string line;
    unsigned long long expected = 2048;  // the text starts on page 2
    int lines = 0, markers = 0;
    bool after_end = false;
    while (std::getline(body, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
        unsigned long long pos = position_of(m[1], m[2]);
        // After the closing mark 1F03 the next text may start further on, so a gap is allowed
        // there, but no step back.
        if (after_end)
            EXPECT_GE(pos, expected) << line;
        else
            EXPECT_EQ(pos, expected) << line;
        std::string text = m[3];
        EXPECT_TRUE(well_formed(text)) << line;
        // The two marks stand on lines of their own; any other line must end with the line break
        // tag 1F0A.
        bool marker = text == "<1F02>" || text == "<1F03>";
        EXPECT_TRUE(marker || (text.size() >= 6 && text.compare(text.size() - 6, 6, "<1F0A>") == 0))
            << line;
        markers += marker;
        after_end = text == "<1F03>";
        // A mark at [2:0] occupies 2 bytes, so the line after it must say [2:2].
        expected = pos + book_length(text);
        lines++;
    }
    EXPECT_EQ(markers, 2);  // the book's one text, opened and closed
    // Makes sure that the loop saw a real body and not a few lines that happen to fit.
    EXPECT_GT(lines, 800);
}

TEST_F(DumpedBook, IndexAndHeadingDumpsInTheirFormats)
{
    std::vector<Entry> entries = read_entries(SOURCES + "/entries.txt");
    struct Kind { const char* kind; const char* index; const char* title; };
    const Kind kinds[] = {{"kana", "fkindex.txt", "fktitle.txt"},
                          {"asis", "fhindex.txt", "fhtitle.txt"},
                          {"alpha", "faindex.txt", "fatitle.txt"}};
    // Key, its length, then two positions; groups 5 and 6 are that of the heading, which is
    // compared with the title file.
    std::regex record("(.+)\\[(\\d+)\\]\t\\[([0-9a-f]+):([0-9a-f]+)\\]\\[([0-9a-f]+):([0-9a-f]+)\\]");
    std::regex title("\\[([0-9a-f]+):([0-9a-f]+)\\](.*)<1F0A>");
    for (const Kind& k : kinds) {
        // The fixture's keys of this kind; the book adds a hiragana twin
        // of every key written in katakana.
        std::multiset<std::string> keys;
        // A multiset, because several entries may share a key and the index needs a record for
        // each of them.
        for (const Entry& e : entries)
            for (const auto& key : e.keys)
                if (key.first == k.kind)
                    keys.insert(book_key(key.second));
        // Taken now, as found keys are removed from the set while the records are read.
        size_t fixture_keys = keys.size(), records = 0;
        std::istringstream index(dump_file(k.index));
        std::string line;
        std::vector<std::string> ids;
        std::set<unsigned long long> headings;
        bool header_seen = false;
        while (std::getline(index, line)) {
            if (line.rfind("block#", 0) == 0)
                continue;
            if (line.rfind("ID=", 0) == 0) {
                ids.push_back(line.substr(3));
                // Records are accepted once a page with ID C0 or E0 has been announced; earlier
                // pages must have none.
                header_seen = header_seen || line == "ID=C0" || line == "ID=E0";
                continue;
            }
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, record)) << k.index << ": " << line;
            EXPECT_TRUE(header_seen) << k.index << ": a record before the first leaf page";
            // The number in brackets counts book bytes, so a key of three characters says [6].
            EXPECT_EQ(std::stoul(m[2]), book_length(m[1])) << line;
            // Erasing by iterator removes a single copy, where erasing by value would drop all
            // equal keys at once. A record without a fixture key is let through here and limited
            // by the count below.
            auto key = keys.find(m[1]);
            if (key != keys.end())
                keys.erase(key);
            // Records that share a heading leave one position in the set.
            headings.insert(position_of(m[5], m[6]));
            records++;
        }
        EXPECT_TRUE(keys.empty()) << k.index << ": " << keys.size() << " keys missing, such as "
                                  << (keys.empty() ? "" : utf8(*keys.begin()));
        EXPECT_LE(records, fixture_keys + 2) << k.index;  // + the twins of スコール
        // The book has an upper layer above several leaf pages.
        ASSERT_GE(ids.size(), 3u) << k.index;
        EXPECT_EQ(ids.front(), "60") << k.index;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "C0"), 1) << k.index;
        EXPECT_EQ(ids.back(), "A0") << k.index;

        // Each heading once, in book order, for exactly the records' positions.
        std::istringstream titles(dump_file(k.title));
        std::set<unsigned long long> seen;
        unsigned long long previous = 0;
        while (std::getline(titles, line)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, title)) << k.title << ": " << line;
            unsigned long long pos = position_of(m[1], m[2]);
            // Strictly greater, which checks the order and rules out a repeated heading together.
            EXPECT_GT(pos, previous) << line;
            previous = pos;
            seen.insert(pos);
        }
        // Equality of the sets covers both directions: no record without its heading and no
        // heading without a record.
        EXPECT_EQ(seen, headings) << k.title;
    }
}

TEST_F(DumpedBook, GaijiDumpsAndStarterSettings)
{
    std::vector<Gaiji> gaiji = read_gaiji(SOURCES + "/gaiji.txt");
    // The wide font first, then the narrow one; each is built as a complete file and compared
    // whole, so order, blanks and line ends count.
    for (int full = 1; full >= 0; full--) {
        std::string expected = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                               "<gaijiData xml:space=\"preserve\">\n";
        expected += full ? "<fontSet size=\"16X16\" start=\"A121\">\n"
                         : "<fontSet size=\"8X16\" start=\"A121\">\n";
        // Codes start anew at A121 in both fonts and go up by one in fixture order: the third
        // character is A123.
        int code = 0xA121;
        for (const Gaiji& g : gaiji) {
            if (g.full != (full == 1))
                continue;
            char line[64];
            snprintf(line, sizeof line, "<fontData ebcode=\"%04X\">\n", code++);
            expected += line;
            for (const std::string& row : g.rows)
                expected += row + "\n";
            expected += "</fontData>\n";
        }
        expected += "</fontSet>\n</gaijiData>\n";
        EXPECT_EQ(dump_file(full ? "zgaiji.txt" : "hgaiji.txt"), expected);
    }
    std::string ini = dump_file("dictbake.ini");
    // The line break in front ties the setting to the start of a line, so a commented-out one does
    // not pass.
    EXPECT_NE(ini.find("\nBOOKTITLE=ダンプ試験辞書\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\nBOOKDIR=DUMPTEST\n"), std::string::npos) << ini;
    EXPECT_NE(made->dumped.out.find("405 records, 405 headings"), std::string::npos)
        << made->dumped.out;
}

// Every dump file of a directory, by name.
std::map<std::string, std::string> dumps_in(const std::string& dir)
{
    // A file that does not exist gets no key, so the size of the map tells how many dumps there
    // are.
    std::map<std::string, std::string> files;
    for (const char* name : {"honmon.txt", "fkindex.txt", "fktitle.txt", "fhindex.txt",
                             "fhtitle.txt", "faindex.txt", "fatitle.txt", "zgaiji.txt",
                             "hgaiji.txt", "dictbake.ini"})
        if (exists(dir + "/" + name))
            files[name] = read_file(dir + "/" + name);
    return files;
}

TEST_F(DumpedBook, CompressedCopyDumpsTheSame)
{
    // Checked here and not in the suite setup, because the other tests do without ebzip.
    if (!have_program("ebzip"))
        GTEST_SKIP() << "ebzip (Debian package eb-utils) is not installed";
    std::string zipped = scratch() + "/zipped", out = scratch() + "/zipped-dump";
    Outcome zip = run("mkdir " + shell_quoted(zipped) + " && ebzip -q -k -f -l 2 -o " + shell_quoted(zipped) + " "
                      + shell_quoted(made->book),
                  scratch());
    ASSERT_EQ(zip.status, 0) << zip.err;
    // Proves that the copy holds the compressed text, so that the dump below has to unpack it.
    ASSERT_TRUE(exists(zipped + "/dumptest/data/honmon.ebz"));
    Outcome dumped = run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(zipped) + " " + shell_quoted(out), scratch());
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    std::map<std::string, std::string> plain = dumps_in(made->dump), compressed = dumps_in(out);
    // Without this, a file absent from both directories would go unnoticed.
    EXPECT_EQ(plain.size(), 10u);
    // Compared inside EXPECT_TRUE so that a difference prints the file's name and not two whole
    // dumps.
    for (const auto& file : plain)
        EXPECT_TRUE(compressed[file.first] == file.second) << file.first << " differs";
}

TEST_F(DumpedBook, ListsTheSubbooks)
{
    Outcome listed = run(shell_quoted(DUMP_BINARY) + " -l " + shell_quoted(made->book), scratch());
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "1\tdumptest\tダンプ試験辞書\n");
    // On a terminal the title is UTF-8 when the locale names no character
    // set or UTF-8; a locale that names another one keeps the bytes when
    // its character set cannot show them.
    const std::string line = "1\tdumptest\tダンプ試験辞書\n";
    const struct {
        const char* locale;
        std::string shown;
    } cases[] = {
        {"", utf8(line)},
        {"LANG=C", utf8(line)},
        {"LC_ALL=C.UTF-8", utf8(line)},
        {"LANG=en_US.ISO-8859-1", line},
    };
    for (const auto& c : cases) {
        e2e::TerminalRun shown =
            e2e::run_program_on_terminal({DUMP_BINARY, "-l", made->book}, scratch(), c.locale);
        EXPECT_EQ(shown.exit_status, 0) << c.locale;
        EXPECT_EQ(shown.terminal, c.shown) << c.locale;
    }
}

TEST_F(DumpedBook, DamagedIndexPageIsReportedAndTheRestDumped)
{
    std::string damaged = scratch() + "/damaged", out = scratch() + "/damaged-dump";
    ASSERT_EQ(run("cp -r " + shell_quoted(made->book) + " " + shell_quoted(damaged), scratch()).status, 0);
    // The first leaf page of the kana index claims more entries than it holds.
    std::string index = dump_file("fkindex.txt");
    // The first leaf page is found in the good dump: its block line is the last one before the ID
    // line, and the hex number there is the page.
    size_t leaf = index.find("\nID=C0\n");
    size_t block = index.rfind("block#", leaf);
    unsigned long page = std::stoul(index.substr(block + 6), NULL, 16);
    std::string honmon = damaged + "/dumptest/data/honmon";
    std::string bytes = read_file(honmon);
    // Page n starts at byte (n - 1) * 2048 of the file; the changed byte is the third of the page.
    bytes[(page - 1) * 2048 + 2] = '\x7F';
    write_file(honmon, bytes);

    Outcome dumped = run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(damaged) + " " + shell_quoted(out), scratch());
    // Status 1 although the dump was written: the damage is reported and the rest is still worth
    // having.
    EXPECT_EQ(dumped.status, 1);
    char message[96];
    // The message gives the page in decimal, unlike the block line it was read from.
    snprintf(message, sizeof message, "fkindex.txt: page %lu is damaged: entry ", page);
    EXPECT_NE(dumped.err.find(message), std::string::npos) << dumped.err;
    std::map<std::string, std::string> good = dumps_in(made->dump), got = dumps_in(out);
    // Damage in the kana index must not touch the dumps made from other parts of the book.
    for (const char* same : {"honmon.txt", "fhindex.txt", "faindex.txt", "zgaiji.txt"})
        EXPECT_TRUE(got[same] == good[same]) << same << " differs";
    // The damaged page keeps its records, later pages all of theirs.
    EXPECT_GT(got["fkindex.txt"].size(), good["fkindex.txt"].size() - 100);
}

TEST_F(DumpedBook, ErrorsEndWithAMessageAndStatus)
{
    std::string empty = scratch() + "/empty", file = scratch() + "/file";
    run("mkdir -p " + shell_quoted(empty), scratch());
    write_file(file, "not a directory");
    std::string truncated = scratch() + "/truncated";
    run("cp -r " + shell_quoted(made->book) + " " + shell_quoted(truncated) + " && truncate -s 8192 "
            + shell_quoted(truncated + "/dumptest/data/honmon"),
        scratch());
    // A disc that holds the book in a directory of its own.
    std::string disc = scratch() + "/disc";
    run("mkdir -p " + shell_quoted(disc + "/OTHER") + " && cp -r " + shell_quoted(made->book) + " "
            + shell_quoted(disc + "/MYBOOK"),
        scratch());
    std::string book = shell_quoted(made->book), out = shell_quoted(scratch() + "/error-dump");
    const std::string below = "dictbake-dump: " + disc + "/MYBOOK holds one: give that directory as BOOK\n";
    struct Case { std::string arguments; int status; std::string says; };
    const Case cases[] = {
        {shell_quoted(empty) + " " + out, 1, "dictbake-dump: " + empty + " is not a book: it holds no CATALOGS or CATALOG file\n"},
        {shell_quoted(disc) + " " + out, 1, "dictbake-dump: " + disc + " is not a book: it holds no CATALOGS or CATALOG file\n" + below},
        {shell_quoted(scratch() + "/missing") + " " + out, 1, "not a book"},
        {shell_quoted(truncated) + " " + out, 1, "honmon.txt: page 5 is damaged"},
        {"-s 2 " + book + " " + out, 1, "has 1 subbook; there is no subbook 2"},
        {book + " " + shell_quoted(file), 1, "is not a directory"},
        {book + " " + shell_quoted(file + "/sub"), 1, "cannot create the directory"},
        {"", 2, "usage: dictbake-dump"},
        {"-s x " + book + " " + out, 2, "-s takes a subbook number"},
        {"-x " + book + " " + out, 2, "unknown option"},
        {"-l", 2, "-l takes one book directory"},
    };
    for (const Case& c : cases) {
        Outcome result = run(shell_quoted(DUMP_BINARY) + " " + c.arguments, scratch());
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.arguments << ": " << result.err;
    }
    EXPECT_EQ(run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(empty) + " " + out, scratch()).err.find("holds one"),
              std::string::npos) << "no directory below it holds a book";
    EXPECT_NE(run(shell_quoted(DUMP_BINARY) + " --help", scratch()).out.find("/usr/share/doc/dictbake"),
              std::string::npos) << "the help names the guide";
    const Case informative[] = {
        {"--help", 0, "usage: dictbake-dump"},
        {"--version " + book + " " + shell_quoted(scratch() + "/help-dump"), 0, "dictbake-dump " DICTBAKE_VERSION "\n"},
    };
    for (const Case& c : informative) {
        Outcome result = run(shell_quoted(DUMP_BINARY) + " " + c.arguments, scratch());
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_EQ(result.out.rfind(c.says, 0), 0u) << c.arguments << ": " << result.out;
    }
    EXPECT_FALSE(exists(scratch() + "/help-dump")) << "--version wrote nothing";
}

// Builds a FreePWING book from the fixture texts under scratch; "" or why
// it failed.
std::string make_book(const std::string& scratch, const std::string& name,
                      const std::string& entries, const std::string& gaiji)
{
    std::string entries_file = scratch + "/" + name + "-entries.txt";
    std::string gaiji_file = scratch + "/" + name + "-gaiji.txt";
    write_file(entries_file, entries);
    write_file(gaiji_file, gaiji);
    Outcome built = run(shell_quoted(SOURCES + "/make-book.sh") + " " + shell_quoted(entries_file)
                            + " " + shell_quoted(gaiji_file) + " "
                            + shell_quoted(scratch + "/" + name),
                        scratch);
    return built.status == 0 ? "" : built.err + " ";
}

// A heading longer than the heading dump takes is cut there, and the
// summary names it with its position.
TEST_F(DumpedBook, CappedHeadingsAreNamedInTheSummary)
{
    std::string heading;
    for (int i = 0; i < 600; i++)
        heading += "漢";
    std::string entries = "entry\tlong\t" + heading + "\nkana\tかん\nline\t長い見出し。\n"
                          "entry\tshort\t短い\nkana\tみじかい\nline\t短い見出し。\n";
    ASSERT_EQ(make_book(scratch(), "capped", utf8(entries), ""), "");
    std::string out = scratch() + "/capped-dump";
    Outcome dumped = run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(scratch() + "/capped") + " "
                             + shell_quoted(out),
                         scratch());
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    std::string titles = read_file(out + "/fktitle.txt");
    size_t end = titles.find('\n');
    ASSERT_NE(end, std::string::npos);
    std::string first = titles.substr(0, end);
    EXPECT_LE(first.size(), 1023u);
    EXPECT_EQ(first.find("<1F0A>"), std::string::npos) << "not cut";
    std::string position = first.substr(0, first.find(']') + 1);
    EXPECT_NE(dumped.out.find("  fktitle.txt              1 heading cut at 800 bytes: " + position
                              + "\n"),
              std::string::npos)
        << dumped.out;
    EXPECT_EQ(dumped.out.find("fhtitle.txt              1"), std::string::npos) << dumped.out;
}

// ---- Long entries ----

// The body lines of a dump, in order.
std::vector<std::string> body_lines(const std::string& honmon)
{
    std::vector<std::string> lines;
    std::istringstream in(honmon);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of a long entry's first text line as the dump has them: those
// between the entry's heading line and its second text line, which is
// all of filler.
std::vector<std::string> pieces_of(const std::vector<std::string>& lines,
                                   const std::string& heading, const std::string& filler)
{
    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < lines.size() && lines[i].find("<1F41><0100>" + heading + "<1F61>") == std::string::npos)
        i++;
    for (i++; i < lines.size() && lines[i].find(filler + filler) == std::string::npos; i++)
        pieces.push_back(lines[i]);
    return pieces;
}

// The length the pieces would have as one line: the first position, the
// texts without the narrow stretch closed and opened at each split, and
// the line end.
size_t unsplit_length(const std::vector<std::string>& pieces)
{
    size_t length = 1;
    for (size_t k = 0; k < pieces.size(); k++) {
        std::string text = k == 0 ? pieces[k] : pieces[k].substr(pieces[k].find(']') + 1);
        if (k + 1 < pieces.size() && text.size() >= 6 && text.compare(text.size() - 6, 6, "<1F05>") == 0
            && pieces[k + 1].find("]<1F04>") != std::string::npos)
            text.resize(text.size() - 6);
        if (k > 0 && text.compare(0, 6, "<1F04>") == 0 && pieces[k - 1].size() >= 6
            && pieces[k - 1].compare(pieces[k - 1].size() - 6, 6, "<1F05>") == 0)
            text = text.substr(6);
        length += text.size();
    }
    return length;
}

// True when every open tag in text is followed by its close tag before
// the next open one, and no close tag comes without its open one.
bool spans_closed(const std::string& text, const std::string& open, const std::string& close)
{
    bool inside = false;
    for (size_t i = 0; i + 6 <= text.size(); i++) {
        if (text.compare(i, 6, open) == 0) {
            if (inside)
                return false;
            inside = true;
        } else if (text.compare(i, 6, close) == 0) {
            if (!inside)
                return false;
            inside = false;
        }
    }
    return !inside;
}

// HTML without its line ends and <br> elements.
std::string without_line_breaks(const std::string& html)
{
    std::string out;
    for (size_t i = 0; i < html.size(); i++) {
        if (html[i] == '\n')
            continue;
        if (html.compare(i, 4, "<br>") == 0) {
            i += 3;
            continue;
        }
        out += html[i];
    }
    return out;
}

// One long entry of the fixture: its first text line is built to be
// `length` bytes in the dump, as one line (with its position and line
// end), of blocks of kanji and spans, padded with kanji; its second line
// holds the filler, which keeps the entry's size in the book while the
// first line's padding is tuned.
struct LongEntry {
    const char* heading;  // and its kana key
    size_t length;
    bool dense;  // of gaiji: each 6 bytes in the dump, 8 in the HTML
    size_t padding = 0, filler = 1000;
    int flips = 0;  // links to the target whose position is a byte longer
};

std::string long_line(const LongEntry& e)
{
    std::string line;
    size_t made = 30;  // about the position and the line end
    unsigned seed = (unsigned)e.length;
    int links = 0;
    while (made + 400 < e.length) {
        if (e.dense) {
            line += "{full:umbrella}";
            made += 6;
            continue;
        }
        seed = seed * 1103515245u + 12345u;
        size_t kanji = 20 + (seed >> 16) % 300;
        for (size_t i = 0; i < kanji; i++)
            line += "字";
        line += links++ < e.flips ? "{ref:target2:参照abc}" : "{ref:target:参照abc}";
        line += "xyz{half:sun}uvw{sub:下付}{em:強調}{full:umbrella}。";
        made += 2 * kanji + 110;
    }
    for (size_t i = 0; i < e.padding; i++)
        line += "字";
    return line;
}

std::string long_entries(const std::vector<LongEntry>& entries)
{
    std::string text = "entry\ttarget\tもくてき\nkana\tもくてき\nline\t的。\n"
                       "entry\ttarget2\tもくひょう\nkana\tもくひょう\nline\t標。\n";
    int n = 0;
    for (const LongEntry& e : entries) {
        text += "entry\tlong" + std::to_string(n++) + "\t" + e.heading + "\nkana\t" + e.heading + "\n";
        text += "line\t" + long_line(e) + "\nline\t";
        for (size_t i = 0; i < e.filler; i++)
            text += "継";
        text += "\n";
    }
    return utf8(text);
}

// A FreePWING book of long entries, dumped and converted: each line that
// dictbake would not take whole is split, at a place outside its spans,
// and nothing else; every entry then reads in dictbake's HTML as it does
// in the book but for a line break at each split.
TEST_F(DumpedBook, LongLinesAreSplitOnlyWhereDictbakeWouldNotTakeThemWhole)
{
    std::vector<LongEntry> entries = {
        {"ながいいち", 59999, false}, {"ながいに", 60001, false}, {"ながいさん", 65534, false},
        {"ながいよん", 65535, false}, {"ながいご", 80000, false}, {"がいじ", 50000, true},
    };
    std::string gaiji = read_file(SOURCES + "/gaiji.txt");
    std::string book, out, filler = "継";
    std::vector<std::string> lines;
    // Built twice: the first book tells how long each line came out, the
    // second has each exactly as long as planned (the padding moved
    // between an entry's two lines keeps every position).
    for (int round = 0; round < 2; round++) {
        std::string name = "long" + std::to_string(round);
        ASSERT_EQ(make_book(scratch(), name, long_entries(entries), gaiji), "");
        book = scratch() + "/" + name;
        out = scratch() + "/" + name + "-dump";
        Outcome dumped = run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(book) + " "
                                 + shell_quoted(out),
                             scratch());
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        lines = body_lines(read_file(out + "/honmon.txt"));
        for (LongEntry& e : entries) {
            std::vector<std::string> pieces = pieces_of(lines, e.heading, filler);
            ASSERT_FALSE(pieces.empty()) << e.length;
            size_t length = unsplit_length(pieces);
            if (round == 1) {
                if (!e.dense) {
                    EXPECT_EQ(length, e.length) << "the fixture missed its length";
                }
                continue;
            }
            long long missing = (long long)e.length - (long long)length;
            if (missing % 2 != 0) {  // a link to the other target: one byte more
                e.flips = 1;
                missing -= 1;
            }
            ASSERT_TRUE(missing >= 0 && missing / 2 <= (long long)e.filler) << missing;
            e.padding += (size_t)(missing / 2);
            e.filler -= (size_t)(missing / 2);
        }
        if (round == 0) {
            // Links name the targets' heading lines, target2's position a
            // byte longer in the dump than target's.
            ASSERT_GE(lines.size(), 4u);
            ASSERT_EQ(lines[3].find(']'), lines[1].find(']') + 1) << lines[1] << "\n" << lines[3];
        }
    }
    Outcome dumped = run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(book) + " "
                             + shell_quoted(out),
                         scratch());
    run("cp " + shell_quoted(DICTBAKE_BINARY) + " " + shell_quoted(out), scratch());
    Outcome converted = run("cd " + shell_quoted(out) + " && ./dictbake", scratch());
    ASSERT_EQ(converted.status, 0) << converted.out;
    std::string log = read_file(out + "/dictbake.log");
    EXPECT_EQ(log.find("捨てました"), std::string::npos) << "a line was cut:\n" << log;
    EXPECT_EQ(log.find("使われない"), std::string::npos) << "unused index entries:\n" << log;

    // Split only where needed: over 65,534 bytes, or the HTML over the
    // buffer; never inside a span.
    long long splits = 0;
    for (const LongEntry& e : entries) {
        std::vector<std::string> pieces = pieces_of(lines, e.heading, filler);
        bool needed = e.length > 65534 || e.dense;
        EXPECT_EQ(pieces.size() > 1, needed) << e.length << ": " << pieces.size() << " lines";
        splits += (long long)pieces.size() - 1;
        for (const std::string& piece : pieces) {
            EXPECT_LE(piece.size() + 1, 65534u) << e.length;
            for (const char* span : {"<1F42><1F62>", "<1F06><1F07>", "<1F12><1F13>"})
                EXPECT_TRUE(spans_closed(piece, std::string(span, 6), std::string(span + 6, 6)))
                    << e.length << ": " << span;
        }
    }
    EXPECT_EQ(splits, 3);
    EXPECT_NE(dumped.out.find("  honmon.txt               3 splits of long lines: ["),
              std::string::npos)
        << dumped.out;
    EXPECT_EQ(dumped.out.find("inside a link"), std::string::npos) << dumped.out;

    // The HTML: every character, gaiji (half-width ones as half-width)
    // and link of each entry, with only line breaks between the parts.
    std::string html = read_file(out + "/out/DUMPTEST.html");
    const std::map<std::string, int> code_points = {
        {"full:umbrella", 0xE000}, {"full:cloud", 0xE001}, {"full:snow", 0xE002},
        {"half:sun", 0xE003}};
    std::map<std::string, std::string> ids;
    ASSERT_FALSE(entry_block(html, "もくてき", &ids["target"]).empty());
    ASSERT_FALSE(entry_block(html, "もくひょう", &ids["target2"]).empty());
    for (const LongEntry& e : entries) {
        std::string id;
        std::string entry = without_line_breaks(entry_block(html, e.heading, &id));
        ASSERT_FALSE(entry.empty()) << e.length;
        std::string expected = expected_html(utf8(long_line(e)), ids, code_points);
        EXPECT_NE(entry.find(expected), std::string::npos) << e.length;
    }
    std::string map = read_file(out + "/out/GaijiMap.xml");
    EXPECT_NE(map.find("<gaijiMap unicode=\"#xE003\" ebcode=\"A221\"/>"), std::string::npos);
    std::regex link("href=\"#([0-9A-F]{12})\"");
    int links = 0;
    for (std::sregex_iterator at(html.begin(), html.end(), link), end; at != end; ++at, ++links)
        EXPECT_TRUE((*at)[1] == ids["target"] || (*at)[1] == ids["target2"]) << (*at)[1];
    EXPECT_GT(links, 100);
}

bool is_link(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ---- What the dumps leave in the book ----

// value in bytes bytes, least significant first.
std::string le(unsigned value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; i++)
        out += (char)((value >> (8 * i)) & 0xFF);
    return out;
}

// A 2x2 BMP of 24 bits and a WAVE of 16 samples, the smallest files
// FreePWING takes as a figure and a sound.
std::string small_bmp()
{
    std::string rows = std::string("\0\0\xFF\0\xFF\0\0\0", 8) + std::string("\xFF\0\0\0\0\0\0\0", 8);
    return "BM" + le(54 + (unsigned)rows.size(), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4)
           + le(2, 4) + le(1, 2) + le(24, 2) + le(0, 4) + le((unsigned)rows.size(), 4)
           + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) + rows;
}

std::string small_wave()
{
    std::string samples;
    for (int i = 0; i < 16; i++)
        samples += (char)(100 + i);
    return "RIFF" + le(36 + (unsigned)samples.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2)
           + le(1, 2) + le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2) + "data"
           + le((unsigned)samples.size(), 4) + samples;
}

// A FreePWING book of two subbooks: the first with a menu, a copyright
// text, a figure and a sound, and its written-form and Latin-letter words
// filed as an end-word and a keyword search, which the dumps have no
// format for. FreePWING makes all of it; only fonts other than 16 dots
// are not tried.
TEST_F(DumpedBook, WhatTheDumpsCannotCarryIsNamedAndKept)
{
    std::string bmp = scratch() + "/small.bmp", wav = scratch() + "/small.wav";
    write_file(bmp, small_bmp());
    write_file(wav, small_wave());
    std::string entries = "menu\tメニュー。\ncopyright\t著作権表示。\n"
                          "cgraph\tpicture\t" + bmp + "\nsound\tbeep\t" + wav + "\n"
                          "entry\tone\tいち\nkana\tいち\nasis\t一\nalpha\tone\n"
                          "line\t図{figure:picture}と音{sound:beep:ピー}。\n"
                          "entry\ttwo\tに\nkana\tに\nasis\t二\nalpha\ttwo\nasis\t弐\n"
                          "line\t二つ。{figure:picture}\n";
    std::string book = scratch() + "/left";
    write_file(scratch() + "/left-entries.txt", utf8(entries));
    write_file(scratch() + "/left-gaiji.txt", "");
    write_file(scratch() + "/left2-entries.txt", utf8("entry\tx\tべつ\nkana\tべつ\nline\t別の本。\n"));
    std::string make = shell_quoted(SOURCES + "/make-book.sh");
    Outcome built = run(make + " -i '0x90 0x71 0x80' " + shell_quoted(scratch() + "/left-entries.txt")
                            + " " + shell_quoted(scratch() + "/left-gaiji.txt") + " "
                            + shell_quoted(book) + " && " + make + " -a -d second -t " + utf8("別冊") + " "
                            + shell_quoted(scratch() + "/left2-entries.txt") + " "
                            + shell_quoted(scratch() + "/left-gaiji.txt") + " " + shell_quoted(book),
                        scratch());
    ASSERT_EQ(built.status, 0) << built.err;

    // A link planted where the media go is replaced, not followed.
    std::string out = scratch() + "/left-dump", outside = scratch() + "/outside-media";
    run("mkdir -p " + shell_quoted(out) + " " + shell_quoted(outside), scratch());
    ASSERT_EQ(symlink(outside.c_str(), (out + "/media").c_str()), 0);
    Outcome dumped = run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(book) + " " + shell_quoted(out),
                         scratch());
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const char* const lines[] = {
        "menu\t1\ttext\tkept as menu.txt",
        "copyright\t1\ttext\tkept as copyright.txt",
        "figures\t1\tfigure\tkept in media/, a file each",
        "sounds\t1\tsound\tkept in media/, a file each",
        "end-word, written form\t3\trecords\ta search without a dump format",
        "keyword search\t2\trecords\ta search without a dump format",
        "other subbooks\t1\tsubbook\tdictbake-dump -s N, or --all",
    };
    std::string record = "# dictbake-dump: what the dumps of subbook 1 leave in the book\n";
    for (const char* line : lines)
        record += std::string(line) + "\n";
    EXPECT_EQ(read_file(out + "/left-in-book.txt"), record);
    EXPECT_NE(dumped.out.find("Not in the dumps (left in the book; left-in-book.txt lists it):\n"
                              "  menu                     1 text: kept as menu.txt\n"),
              std::string::npos)
        << dumped.out;
    EXPECT_NE(dumped.out.find("  end-word, written form   3 records: a search without a dump format\n"
                              "  keyword search           2 records: a search without a dump format\n"),
              std::string::npos)
        << dumped.out;
    // The menu and copyright texts in the body's format; the media as
    // libeb gives them, which are the files the book was made from.
    EXPECT_NE(read_file(out + "/menu.txt").find("]<1F09><0001>メニュー。<1F0A>\n"), std::string::npos);
    EXPECT_NE(read_file(out + "/copyright.txt").find("]<1F09><0001>著作権表示。<1F0A>\n"),
              std::string::npos);
    Outcome media = run("ls " + shell_quoted(out + "/media"), scratch());
    std::regex names("figure-[0-9a-f]+-[0-9a-f]+\\.bmp\nsound-[0-9a-f]+-[0-9a-f]+\\.wav\n");
    ASSERT_TRUE(std::regex_match(media.out, names)) << media.out;
    std::string figure = media.out.substr(0, media.out.find('\n'));
    std::string sound = media.out.substr(figure.size() + 1, media.out.size() - figure.size() - 2);
    EXPECT_TRUE(read_file(out + "/media/" + figure) == small_bmp());
    EXPECT_TRUE(read_file(out + "/media/" + sound) == small_wave());
    EXPECT_FALSE(is_link(out + "/media"));
    EXPECT_EQ(run("ls -A " + shell_quoted(outside), scratch()).out, "");

    // --all: a directory for each subbook, each of which converts.
    std::string all = scratch() + "/left-all";
    Outcome dumped_all = run(shell_quoted(DUMP_BINARY) + " --all " + shell_quoted(book) + " "
                                 + shell_quoted(all),
                             scratch());
    ASSERT_EQ(dumped_all.status, 0) << dumped_all.err;
    EXPECT_NE(dumped_all.out.find("Subbook 2 of "), std::string::npos) << dumped_all.out;
    EXPECT_NE(read_file(all + "/1/dictbake.ini").find("\nBOOKDIR=DUMPTEST\n"), std::string::npos);
    EXPECT_NE(read_file(all + "/2/dictbake.ini").find("\nBOOKDIR=SECOND\n"), std::string::npos);
    EXPECT_EQ(read_file(all + "/2/left-in-book.txt"),
              "# dictbake-dump: what the dumps of subbook 2 leave in the book\n"
              "other subbooks\t1\tsubbook\tdumped beside this one (--all)\n");
    for (const char* number : {"1", "2"}) {
        std::string dir = all + "/" + number;
        EXPECT_TRUE(read_file(dir + "/honmon.txt").find("<1F0A>") != std::string::npos) << number;
        run("cp " + shell_quoted(DICTBAKE_BINARY) + " " + shell_quoted(dir), scratch());
        Outcome converted = run("cd " + shell_quoted(dir) + " && ./dictbake", scratch());
        EXPECT_EQ(converted.status, 0) << number << ": " << converted.out;
    }
    EXPECT_NE(read_file(all + "/2/out/SECOND.html").find("別の本。"), std::string::npos);
}

// Links planted in OUTDIR: a dump's name is replaced by the dump, never
// written through (a link to a file outside, one that points nowhere);
// dictbake.ini is left alone in any form, a dangling link included.
TEST_F(DumpedBook, LinksInOutdirAreReplacedNeverFollowed)
{
    std::string outside = scratch() + "/outside.txt";
    struct Case { const char* ini_target; const char* says; };
    const Case cases[] = {{"nowhere.ini", "left alone"}, {"outside.txt", "left alone"}};
    int n = 0;
    for (const Case& c : cases) {
        std::string out = scratch() + "/linked-dump" + std::to_string(n++);
        std::string nowhere = scratch() + "/nowhere.txt";
        write_file(outside, "not a dump\n");
        run("mkdir " + shell_quoted(out), scratch());
        ASSERT_EQ(symlink(outside.c_str(), (out + "/honmon.txt").c_str()), 0);
        ASSERT_EQ(symlink(nowhere.c_str(), (out + "/fkindex.txt").c_str()), 0);
        std::string ini_target = scratch() + "/" + c.ini_target;
        ASSERT_EQ(symlink(ini_target.c_str(), (out + "/dictbake.ini").c_str()), 0);
        write_file(out + "/fktitle.txt.dictbake-new", "left by a stopped run");

        Outcome dumped = run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(made->book) + " "
                                 + shell_quoted(out),
                             scratch());
        EXPECT_EQ(dumped.status, 0) << dumped.err;
        EXPECT_EQ(read_file(outside), "not a dump\n");
        EXPECT_FALSE(exists(nowhere)) << "a dangling link was followed";
        for (const char* name : {"honmon.txt", "fkindex.txt", "fktitle.txt"}) {
            EXPECT_FALSE(is_link(out + "/" + name)) << name;
            EXPECT_TRUE(read_file(out + "/" + name) == dump_file(name)) << name << " differs";
        }
        EXPECT_FALSE(exists(out + "/fktitle.txt.dictbake-new"));
        EXPECT_TRUE(is_link(out + "/dictbake.ini"));
        EXPECT_EQ(exists(ini_target), std::string(c.ini_target) == "outside.txt");
        EXPECT_NE(dumped.out.find(std::string("dictbake.ini             ") + c.says),
                  std::string::npos)
            << dumped.out;
    }
}

// A dump of book into one on one processor and into all on all of them.
struct OneAndAll {
    Outcome one, all;
};
OneAndAll dump_on_one_and_all(const std::string& book, const std::string& one,
                              const std::string& all, const std::string& scratch)
{
    return {run("taskset -c 0 " + shell_quoted(DUMP_BINARY) + " " + shell_quoted(book) + " "
                    + shell_quoted(one),
                scratch),
            run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(book) + " " + shell_quoted(all),
                scratch)};
}

// The summary of a dump into out with its time and out masked.
std::string summary_of(std::string console, const std::string& out)
{
    size_t at = console.find(" in ");
    size_t end = at == std::string::npos ? at : console.find(" s:\n", at);
    if (end != std::string::npos)
        console.replace(at, end - at, " in <seconds>");
    for (at = console.find(out); at != std::string::npos; at = console.find(out, at))
        console.replace(at, out.size(), "<out>");
    return console;
}

// A book whose texts and indexes take many chunks, dumped on one
// processor (in one piece, through libeb) and on all of them (by the
// workers, reading the text file themselves): the same files and
// console, for the book, its ebzip copies and copies damaged where the
// workers cannot read (the text file cut short, a compressed slice that
// cannot be found) or in an index page.
TEST_F(DumpedBook, ALargeBookDumpsAlikeOnOneProcessorAndOnAll)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2 || !have_program("taskset") || !have_program("ebzip"))
        GTEST_SKIP() << "needs two processors, taskset and ebzip";
    std::string large = scratch() + "/large";
    Outcome entries = run(shell_quoted(MAKE_ENTRIES) + " --mib 3 --entries 7500 --seed 3", scratch());
    ASSERT_EQ(entries.status, 0) << entries.err;
    ASSERT_EQ(make_book(scratch(), "large", entries.out, read_file(SOURCES + "/gaiji.txt")), "");
    std::vector<std::string> books = {large};
    for (const char* level : {"0", "5"}) {
        std::string zipped = large + "-ebzip" + level;
        ASSERT_EQ(run("mkdir " + shell_quoted(zipped) + " && ebzip -q -k -f -l " + level + " -o "
                          + shell_quoted(zipped) + " " + shell_quoted(large),
                      scratch())
                      .status,
                  0);
        books.push_back(zipped);
    }
    std::string cut = large + "-cut", lost = large + "-lost-slice";
    run("cp -r " + shell_quoted(large) + " " + shell_quoted(cut) + " && truncate -s 2000000 "
            + shell_quoted(cut + "/dumptest/data/honmon") + " && cp -r "
            + shell_quoted(books[2]) + " " + shell_quoted(lost),
        scratch());
    // The index entry of a slice in the middle points past the file.
    std::string ebz = lost + "/dumptest/data/honmon.ebz";
    std::string bytes = read_file(ebz);
    ASSERT_GT(bytes.size(), 100000u);
    unsigned long long size = 0;
    for (int i = 9; i < 14; i++)
        size = size << 8 | (unsigned char)bytes[i];
    int width = size < (1ull << 16) ? 2 : size < (1ull << 24) ? 3 : size < (1ull << 32) ? 4 : 5;
    size_t entry = 22 + (size_t)width * (size / (2048 << 5) / 2);
    for (int i = 0; i < width; i++)
        bytes[entry + i] = '\xFF';
    write_file(ebz, bytes);
    books.push_back(cut);
    books.push_back(lost);
    // A leaf page of the kana index in the middle claims more entries than it holds.
    std::string bad = large + "-bad-page";
    ASSERT_EQ(run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(large) + " "
                      + shell_quoted(bad + "-first-dump"),
                  scratch())
                  .status,
              0);
    std::string index = read_file(bad + "-first-dump/fkindex.txt");
    size_t leaf = index.find("\nID=80\n", index.size() / 2);
    ASSERT_NE(leaf, std::string::npos);
    unsigned long page = std::stoul(index.substr(index.rfind("block#", leaf) + 6), NULL, 16);
    run("cp -r " + shell_quoted(large) + " " + shell_quoted(bad), scratch());
    std::string honmon = read_file(bad + "/dumptest/data/honmon");
    honmon[(page - 1) * 2048 + 2] = '\x7F';
    write_file(bad + "/dumptest/data/honmon", honmon);
    books.push_back(bad);

    for (const std::string& book : books) {
        std::string one = book + "-dump-one", all = book + "-dump-all";
        OneAndAll dumped = dump_on_one_and_all(book, one, all, scratch());
        const Outcome& in_one = dumped.one;
        const Outcome& on_all = dumped.all;
        bool damaged = book == cut || book == lost || book == bad;
        EXPECT_EQ(in_one.status, damaged ? 1 : 0) << book << ": " << in_one.err;
        EXPECT_EQ(on_all.status, in_one.status) << book;
        EXPECT_EQ(on_all.err, in_one.err) << book;
        EXPECT_EQ(summary_of(on_all.out, all), summary_of(in_one.out, one)) << book;
        for (const auto& file : dumps_in(one))
            EXPECT_TRUE(read_file(all + "/" + file.first) == file.second)
                << file.first << " of " << book << " differs";
        // The ebzip copies hold the text of the book itself.
        if (book == books[1] || book == books[2]) {
            EXPECT_TRUE(dumps_in(all) == dumps_in(large + "-dump-all")) << book;
        }
        if (damaged) {
            EXPECT_NE(in_one.err.find(book == bad ? "fkindex.txt: page " : "honmon.txt: page "),
                      std::string::npos)
                << in_one.err;
        }
    }
    // A dump that cannot be made ends the run there, with its message in
    // its place: the body, and a heading dump (made beside the body on
    // several processors). Nothing after it is written, nothing is left.
    for (const char* blocked : {"honmon.txt", "fhtitle.txt"}) {
        std::string one = scratch() + "/blocked-one", all = scratch() + "/blocked-all";
        for (const std::string& out : {one, all})
            run("rm -rf " + shell_quoted(out) + " && mkdir -p " + shell_quoted(out + "/" + blocked),
                scratch());
        OneAndAll dumped = dump_on_one_and_all(large, one, all, scratch());
        const Outcome& in_one = dumped.one;
        const Outcome& on_all = dumped.all;
        EXPECT_EQ(in_one.status, 1) << blocked;
        EXPECT_EQ(on_all.status, 1) << blocked;
        EXPECT_EQ(summary_of(on_all.err, all), summary_of(in_one.err, one)) << blocked;
        EXPECT_EQ(on_all.out, "") << blocked;
        Outcome listed_one = run("cd " + shell_quoted(one) + " && ls -A", scratch());
        Outcome listed_all = run("cd " + shell_quoted(all) + " && ls -A", scratch());
        EXPECT_EQ(listed_all.out, listed_one.out) << blocked;
        for (const auto& file : dumps_in(one))
            EXPECT_TRUE(read_file(all + "/" + file.first) == file.second) << file.first;
    }
}

TEST_F(DumpedBook, KeepsSettingsAndDropsDumpsTheBookLacks)
{
    // A book of one entry with a kana key only and no gaiji.
    std::string entries = scratch() + "/small.txt", gaiji = scratch() + "/no-gaiji.txt";
    write_file(entries, utf8("entry\tone\tいち\nkana\tいち\nline\t一つ。\n"));
    write_file(gaiji, "");
    std::string small = scratch() + "/small", out = scratch() + "/small-dump";
    ASSERT_EQ(run(shell_quoted(SOURCES + "/make-book.sh") + " " + shell_quoted(entries) + " " + shell_quoted(gaiji)
                      + " " + shell_quoted(small),
                  scratch())
                  .status,
              0);
    // Dumps over a copy of the full dump, so files for the indexes and gaiji that the small book
    // lacks are there beforehand and have to be removed.
    run("cp -r " + shell_quoted(made->dump) + " " + shell_quoted(out), scratch());
    // Stands for settings edited by the user; the new dump must leave them byte for byte.
    write_file(out + "/dictbake.ini", "BOOKDIR=MINE\n");
    Outcome dumped = run(shell_quoted(DUMP_BINARY) + " " + shell_quoted(small) + " " + shell_quoted(out), scratch());
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(read_file(out + "/dictbake.ini"), "BOOKDIR=MINE\n");
    for (const char* gone : {"fhindex.txt", "fhtitle.txt", "faindex.txt", "fatitle.txt",
                             "zgaiji.txt", "hgaiji.txt"})
        EXPECT_FALSE(exists(out + "/" + gone)) << gone;
    // The old title file was much longer, so this also shows that it is replaced and not added to.
    EXPECT_EQ(read_file(out + "/fktitle.txt"), "[3:2]いち<1F0A>\n");
}

}  // namespace
