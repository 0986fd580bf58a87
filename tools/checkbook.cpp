// checkbook: checks a dump set (as makebook writes it) against the dump
// formats, independently of the converter.
//
//   checkbook DIR
//
// honmon.txt   every line "[blk:off]" (offset at most 800) + text of six-byte
//              tags "<XXXX>" (upper-case hex) and valid two-byte Shift_JIS
//              characters; positions strictly ascending, each line starting
//              where the previous one ended (a character or a tag counts 2);
//              narrow stretches and placeholders closed within the line;
//              link and figure targets "[blk:off]" right after <1F62>/<1F64>;
//              every link target is the position of a body line.
// f?index.txt  a header line (ID=C0/D0/E0/F0) before the records; records
//              "key[n]\t[blk:off][blk:off]" with a valid key of at most 255
//              bytes; each body position is a line start, inside the leading
//              indent/heading tags of a line, or (counted as unused) inside
//              a line's text; each heading position is the body position or
//              a position of the kind's heading dump.
// f?title.txt  "[blk:off]text<1F0A>" lines in ascending position order within
//              the title-slot limit, no slot overrunning the next one.
// ?gaiji.txt   fontData lines each followed by 16 bitmap rows of 16 or 8
//              dots; every gaiji tag of the body names an existing gaiji.
// dictbake.ini known keys only, a valid BOOKDIR, AUTOKANA=1.
// Prints a summary; exits 1 when anything is wrong.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the text files of a dump set line by line and reports each broken rule through fail, which
// keeps the one error count that decides the exit code. Positions are compared as single numbers,
// made from block and offset by linear. The order in main matters: the gaiji counts must be known
// before the body is checked, and the body lines and the headings of a kind before its index. The
// checks go on after most faults, so one run can report many.
const uint32_t BLOCK = 2048;
// Counts all problems, including those that fail no longer prints.
int g_errors = 0;

void fail(const std::string& file, uint64_t line, const char* what)
{
    if (++g_errors <= 20)
        fprintf(stderr, "checkbook: %s:%" PRIu64 ": %s\n", file.c_str(), line, what);
}

// Reads lines without their LF; false at the end.
struct LineReader {
    FILE* f = NULL;
    std::string line;
    uint64_t number = 0;
    bool open(const std::string& path)
    {
        f = fopen(path.c_str(), "rb");
        // A buffer can only be set before the first read, so this has to stay directly after
        // fopen.
        if (f != NULL)
            setvbuf(f, NULL, _IOFBF, 1 << 20);
        return f != NULL;
    }
    // Call it only after open has returned true. The file is read in binary mode, so a CR stays in
    // the line.
    bool next()
    {
        line.clear();
        int c;
        while ((c = getc(f)) != EOF && c != '\n')
            line += (char)c;
        // A last line without an LF is still delivered; only an end of file with nothing collected
        // ends the reading.
        if (c == EOF && line.empty())
            return false;
        number += 1;
        return true;
    }
    ~LineReader()
    {
        if (f != NULL)
            fclose(f);
    }
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The size test comes first so that the indexing stays inside the string. Lower-case hex digits
// make it no tag.
bool is_tag(const std::string& s, size_t i)
{
    return i + 6 <= s.size() && s[i] == '<' && is_hex(s[i + 1]) && is_hex(s[i + 2]) &&
           is_hex(s[i + 3]) && is_hex(s[i + 4]) && s[i + 5] == '>';
}

bool is_sjis_pair(const std::string& s, size_t i)
{
    if (i + 2 > s.size())
        return false;
    unsigned a = (unsigned char)s[i], b = (unsigned char)s[i + 1];
    // The gap between the lead ranges leaves out 0xA0 to 0xDF, so one-byte half-width katakana are
    // refused. The trail range skips 0x7F.
    bool lead = (a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xFC);
    bool trail = (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    return lead && trail;
}

// Reads "[hex:hex]" at s[i]; moves i past it.
bool read_pos(const std::string& s, size_t* i, uint32_t* block, uint32_t* offset)
{
    if (*i >= s.size() || s[*i] != '[')
        return false;
    char* end = NULL;
    const char* p = s.c_str() + *i + 1;
    unsigned long b = strtoul(p, &end, 16);
    if (end == p || *end != ':')
        return false;
    p = end + 1;
    unsigned long o = strtoul(p, &end, 16);
    // The offset may equal BLOCK: [2:800] is taken and means the same place as [3:0].
    if (end == p || *end != ']' || o > BLOCK)
        return false;
    *block = (uint32_t)b;
    *offset = (uint32_t)o;
    *i = (size_t)(end + 1 - s.c_str());
    return true;
}

// Gives positions one ascending scale for comparing and subtracting: [2:800] and [3:0] both become
// 6144.
uint32_t linear(uint32_t block, uint32_t offset) { return block * BLOCK + offset; }

// Call it only where is_tag holds. It looks at the four digits alone, and compare throws when i +
// 1 lies beyond the string.
bool tag_is(const std::string& s, size_t i, const char* code)
{
    return s.compare(i + 1, 4, code) == 0;
}

// ---------------------------------------------------------------- body

struct BodyLine {
    uint32_t pos;
    uint8_t lead;    // leading indent/heading units that still count as the start
    uint8_t marker;  // a bare <1F02> or <1F03>
};

struct Stats {
    uint64_t lines = 0, markers = 0, links = 0, gaiji_full = 0, gaiji_half = 0;
    // Sizes of the two gaiji sets, to be filled in before check_body runs; at 0, each gaiji tag of
    // that width is reported.
    uint32_t full_count = 0, half_count = 0;
};

// The units from the line start that count as its start: indents, one
// heading group, one <1F61> (as the entry comparison walks them).
uint8_t leading_units(const std::string& t)
{
    size_t i = 0;
    unsigned units = 0;
    while (is_tag(t, i) && tag_is(t, i, "1F09") && is_tag(t, i + 6)) {
        i += 12;
        units += 4;
    }
    if (is_tag(t, i) && tag_is(t, i, "1F41") && is_tag(t, i + 6)) {
        i += 12;
        units += 4;
    }
    if (is_tag(t, i) && tag_is(t, i, "1F61"))
        units += 2;
    // BodyLine keeps this in one byte, so the value is capped: 64 indents would be 256, which
    // would wrap to 0.
    return (uint8_t)std::min(units, 255u);
}

// Gaiji tag at t[i]: its place in the set, or -1 for a non-gaiji code.
long gaiji_place(const std::string& t, size_t i)
{
    unsigned row = (unsigned)strtoul(t.substr(i + 1, 2).c_str(), NULL, 16);
    unsigned cell = (unsigned)strtoul(t.substr(i + 3, 2).c_str(), NULL, 16);
    if (row < 0xA1)
        return -1;
    return (long)(row - 0xA1) * 94 + (long)cell - 0x21;
}

// One body text: its units, stretches, targets. Returns its body length.
uint32_t check_body_text(const std::string& t, const std::string& file, uint64_t n,
                         Stats* st, std::vector<uint32_t>* targets)
{
    bool narrow = false;
    // One pointer is enough because placeholders may not nest; after a nested one is reported, the
    // inner end tag is the one waited for.
    const char* open_end = NULL;  // the end tag a placeholder waits for
    uint32_t length = 0;
    size_t i = 0;
    while (i < t.size()) {
        length += 2;
        if (t[i] != '<') {
            if (!is_sjis_pair(t, i)) {
                fail(file, n, "byte that is neither a tag nor a two-byte character");
                return length;
            }
            i += 2;
            continue;
        }
        if (!is_tag(t, i)) {
            fail(file, n, "malformed tag");
            return length;
        }
        // A first digit from A to F marks a gaiji code; is_tag has already ruled out lower-case
        // digits.
        if (t[i + 1] >= 'A') {
            long place = gaiji_place(t, i);
            // The same code can name a gaiji in either set; the narrow state alone decides which
            // count applies.
            uint32_t count = narrow ? st->half_count : st->full_count;
            if (place < 0 || (uint32_t)place >= count)
                fail(file, n, "gaiji tag without a gaiji");
            (narrow ? st->gaiji_half : st->gaiji_full) += 1;
        } else if (tag_is(t, i, "1F04") || tag_is(t, i, "1F05")) {
            bool opens = tag_is(t, i, "1F04");
            // Equal values mean an opening tag while already narrow, or a closing tag while not.
            // The state then follows the tag, so one slip is not reported again at each later tag.
            if (opens == narrow)
                fail(file, n, "narrow stretch not opened or closed in turn");
            narrow = opens;
        } else if (open_end != NULL && tag_is(t, i, open_end)) {
            open_end = NULL;
        } else if (tag_is(t, i, "1F42") || tag_is(t, i, "1F3C") || tag_is(t, i, "1F44") ||
                   tag_is(t, i, "1F4A")) {
            if (open_end != NULL)
                fail(file, n, "nested placeholder");
            open_end = tag_is(t, i, "1F42")   ? "1F62"
                       : tag_is(t, i, "1F3C") ? "1F5C"
                       : tag_is(t, i, "1F44") ? "1F64"
                                              : "1F6A";
        }
        // Must be worked out before i moves on, since tag_is has to look at the end tag itself.
        bool targeted = tag_is(t, i, "1F62") || tag_is(t, i, "1F64");
        i += 6;
        if (targeted) {
            uint32_t b, o;
            size_t at = i;
            if (!read_pos(t, &i, &b, &o)) {
                fail(file, n, "no [blk:off] target after a link or figure");
                return length;
            }
            // For example "<1F42>あ<1F62>[1:2]" has length 2 + 2 + 2 + 5 = 11.
            length += (uint32_t)(i - at);  // one per ASCII byte of the target
            // Only link targets are kept for the later lookup; a figure target just has to parse.
            // The end tag begins 6 bytes before the target.
            if (tag_is(t, at - 6, "1F62")) {
                targets->push_back(linear(b, o));
                st->links += 1;
            }
        }
    }
    if (narrow)
        fail(file, n, "narrow stretch left open at the line end");
    if (open_end != NULL)
        fail(file, n, "placeholder or link without its end tag");
    return length;
}

// Fills lines in file order for the index checks, which search it by position. A missing file
// leaves it empty, and index records that parse are then reported too.
int check_body(const std::string& dir, Stats* st, std::vector<BodyLine>* lines)
{
    std::string file = dir + "/honmon.txt";
    LineReader r;
    if (!r.open(file)) {
        fail(file, 0, "missing");
        return -1;
    }
    // Targets are gathered first and looked up after the last line, because a link may point
    // forward.
    std::vector<uint32_t> targets;
    uint32_t expected = 0;
    while (r.next()) {
        const std::string& s = r.line;
        // The reader has dropped the LF, so 1 is added: the longest line allowed has 65533 bytes
        // before its LF.
        if (s.size() + 1 > 65534)
            fail(file, r.number, "line longer than 65534 bytes");
        size_t i = 0;
        uint32_t b, o;
        if (!read_pos(s, &i, &b, &o) || b == 0) {
            fail(file, r.number, "no position");
            continue;
        }
        std::string text = s.substr(i);
        uint32_t pos = linear(b, o);
        // The first line may start anywhere; from then on each must start where the last one
        // ended. This also keeps the lines in ascending order for the searches.
        if (!lines->empty() && pos != expected)
            fail(file, r.number, "position is not where the previous line ended");
        BodyLine line;
        line.pos = pos;
        line.lead = leading_units(text);
        // The text has to be the tag alone; a line that merely begins with one is an ordinary
        // line.
        line.marker = text == "<1F02>" || text == "<1F03>";
        st->markers += line.marker;
        lines->push_back(line);
        expected = pos + check_body_text(text, file, r.number, st, &targets);
        st->lines += 1;
    }
    for (uint32_t t : targets) {
        // A binary search, so it relies on the ascending order checked above. The target must hit
        // a line start exactly; a position inside a line is refused.
        auto it = std::lower_bound(lines->begin(), lines->end(), t,
                                   [](const BodyLine& l, uint32_t v) { return l.pos < v; });
        if (it == lines->end() || it->pos != t)
            fail(file, 0, "link target that is no body line");
    }
    return 0;
}

// ---------------------------------------------------------------- headings

const char* const KIND_NAME[3] = {"k", "h", "a"};

// Key or heading text: tags and two-byte characters only. Returns the
// normalised length (gaiji 8 bytes, other tags none, mapped narrow
// characters 1 to 6, others 2), or -1.
long check_key_text(const std::string& t)
{
    long n = 0;
    bool narrow = false;
    for (size_t i = 0; i < t.size();) {
        if (is_tag(t, i)) {
            if (t[i + 1] >= 'A')
                n += 8;
            else if (tag_is(t, i, "1F04") || tag_is(t, i, "1F05"))
                narrow = tag_is(t, i, "1F04");
            i += 6;
        } else if (is_sjis_pair(t, i)) {
            n += narrow ? 6 : 2;  // an upper bound inside a narrow stretch
            i += 2;
        } else {
            return -1;
        }
    }
    return n;
}

// Collects the heading positions in file order; check_index searches them by halves, so they have
// to ascend.
int check_titles(const std::string& dir, int kind, std::vector<uint32_t>* positions)
{
    std::string file = dir + "/f" + KIND_NAME[kind] + "title.txt";
    LineReader r;
    if (!r.open(file)) {
        fail(file, 0, "missing");
        return -1;
    }
    bool first = true;
    uint32_t base = 0, last = 0;
    long last_length = 0;
    while (r.next()) {
        const std::string& s = r.line;
        if (s.empty() || s.compare(0, 4, "[ID=") == 0)
            continue;
        size_t i = 0;
        uint32_t b, o;
        if (!read_pos(s, &i, &b, &o)) {
            fail(file, r.number, "no position");
            continue;
        }
        std::string text = s.substr(i);
        // The size test demands some text before the closing tag. Without a proper closing tag the
        // text is left whole and still goes through the length check.
        if (text.size() <= 6 || text.compare(text.size() - 6, 6, "<1F0A>") != 0)
            fail(file, r.number, "heading without its closing <1F0A>");
        else
            text.resize(text.size() - 6);
        long length = check_key_text(text);
        if (length < 0 || length > 255)
            fail(file, r.number, "heading text malformed or too long");
        if (first) {
            base = b;
            first = false;
        } else if (linear(b, o) <= last) {
            // One position step stands for 4 bytes of title space, and the previous heading needs
            // its length plus 1. After length 8 that is 9 bytes, so the next heading must be at
            // least 3 steps on (12 bytes; 2 steps give only 8). A malformed heading has length -1
            // and so needs 0, which spares the next one a second report.
            fail(file, r.number, "heading positions not ascending");
        } else if ((uint64_t)(linear(b, o) - last) * 4 < (uint64_t)last_length + 1) {
            fail(file, r.number, "the previous title slot runs into this one");
        }
        // The limit is counted from the block of the first heading, not from block 0.
        if (b < base || b - base > 262143)
            fail(file, r.number, "heading beyond the title slot limit");
        // Updated after a fault too, so that the next heading is measured against its direct
        // neighbour.
        last = linear(b, o);
        last_length = length;
        positions->push_back(last);
    }
    return 0;
}

// ---------------------------------------------------------------- indexes

struct IndexStats {
    // A record falls under at most one of at_start, in_lead and unused; no_title is counted
    // separately and overlaps them.
    uint64_t records = 0, at_start = 0, in_lead = 0, unused = 0, no_title = 0, group_lines = 0;
    bool grouped = false;
};

void classify_body_pos(uint32_t e, const std::vector<BodyLine>& lines, IndexStats* st,
                       const std::string& file, uint64_t n)
{
    // Finds the first line beyond e, so the one before it is the last line starting at or before
    // e. With a line at 2050 whose lead is 4, position 2054 is in the lead and 2056 is unused. The
    // lines must be in ascending order.
    auto it = std::upper_bound(lines.begin(), lines.end(), e,
                               [](uint32_t v, const BodyLine& l) { return v < l.pos; });
    if (it == lines.begin()) {
        fail(file, n, "body position before the first body line");
        return;
    }
    --it;
    if (it->marker)
        fail(file, n, "body position at a marker line");
    else if (e == it->pos)
        st->at_start += 1;
    else if (e - it->pos <= it->lead)
        st->in_lead += 1;
    else
        st->unused += 1;
}

int check_index(const std::string& dir, int kind, const std::vector<BodyLine>& lines,
                const std::vector<uint32_t>& titles, IndexStats* st)
{
    std::string file = dir + "/f" + KIND_NAME[kind] + "index.txt";
    LineReader r;
    if (!r.open(file)) {
        fail(file, 0, "missing");
        return -1;
    }
    bool header = false;
    while (r.next()) {
        // A copy, because the prefix of a grouped record is cut off below.
        std::string s = r.line;
        // Everything up to and including the header is skipped, so in a file without a header no
        // record is checked and only the missing header is reported.
        if (!header) {
            static const char* const HEADERS[] = {"ID=C0", "ID=D0", "ID=E0", "ID=F0"};
            for (int h = 0; h < 4; ++h) {
                if (s.compare(0, 5, HEADERS[h]) == 0) {
                    header = true;
                    st->grouped = h == 1 || h == 3;
                }
            }
            continue;
        }
        if (s.empty() || s.compare(0, 6, "block#") == 0 || s.compare(0, 3, "ID=") == 0)
            continue;
        if (st->grouped) {
            // In a grouped index an "80:" line is only counted. A "C0:" or "00:" line is a record,
            // and once the prefix is gone it is read like one of a plain index.
            if (s.compare(0, 3, "80:") == 0) {
                st->group_lines += 1;
                continue;
            }
            if (s.compare(0, 3, "C0:") == 0 || s.compare(0, 3, "00:") == 0)
                s.erase(0, 3);
        }
        size_t i = 0;
        // Two-byte characters are stepped over whole because a trail byte can be "[": ー is 0x81
        // 0x5B, and a bytewise search would cut the key there.
        while (i < s.size() && s[i] != '[')
            i += (unsigned char)s[i] >= 0x80 ? 2 : 1;
        std::string key = s.substr(0, i);
        // Has to come before the sscanf: a key ending in a lone lead byte leaves i one past the
        // end of the string, and it is this check that rejects such a key.
        if (key.empty() || key.size() > 255 || check_key_text(key) < 0) {
            fail(file, r.number, "key empty, too long or malformed");
            continue;
        }
        int number = 0, used = 0;
        unsigned long bb, bo, hb, ho;
        // The %n is not counted in the 5. If the last "]" is missing, sscanf still returns 5 but
        // used stays 0, so the character tested next is the opening "[" and the record is refused.
        // The same test catches text after the record.
        if (sscanf(s.c_str() + i, "[%d]\t[%lx:%lx][%lx:%lx]%n", &number, &bb, &bo, &hb, &ho,
                   &used) != 5 ||
            s.c_str()[i + used] != '\0' || bo > BLOCK || ho > BLOCK) {
            fail(file, r.number, "record does not parse");
            continue;
        }
        st->records += 1;
        uint32_t body = linear((uint32_t)bb, (uint32_t)bo);
        uint32_t heading = linear((uint32_t)hb, (uint32_t)ho);
        classify_body_pos(body, lines, st, file, r.number);
        // A record whose heading equals its body position has no heading of its own, so it is not
        // looked up among the titles.
        if (heading == body)
            st->no_title += 1;
        else if (!std::binary_search(titles.begin(), titles.end(), heading))
            fail(file, r.number, "heading position without a heading");
    }
    if (!header)
        fail(file, 0, "no header line");
    return 0;
}

// ---------------------------------------------------------------- gaiji, settings

uint32_t check_gaiji(const std::string& dir, const char* name, size_t width)
{
    std::string file = dir + "/" + name;
    LineReader r;
    if (!r.open(file)) {
        fail(file, 0, "missing");
        return 0;
    }
    uint32_t count = 0;
    // Starts at 16 as if a complete gaiji came before, so that the first fontData line raises no
    // fault.
    int rows = 16;
    bool start = false;
    while (r.next()) {
        const std::string& s = r.line;
        if (s.compare(0, 9, "<fontData") == 0) {
            if (rows != 16)
                fail(file, r.number, "gaiji without 16 bitmap rows");
            rows = 0;
            count += 1;
        } else if (s.compare(0, 8, "<fontSet") == 0) {
            start = s.find("start=\"A121\"") != std::string::npos;
        } else if (!s.empty() && (s[0] == ' ' || s[0] == '#')) {
            // A row of the wrong width is reported but still counted, so it does not cause a
            // second report about the number of rows.
            if (s.size() != width || s.find_first_not_of(" #") != std::string::npos)
                fail(file, r.number, "bitmap row of the wrong width");
            rows += 1;
        }
    }
    // No fontData line follows the last gaiji, so its rows are checked here. A file without any
    // gaiji needs no start code.
    if (count > 0 && (rows != 16 || !start))
        fail(file, r.number, "last gaiji without 16 rows, or no start=\"A121\"");
    return count;
}

void check_settings(const std::string& dir)
{
    std::string file = dir + "/dictbake.ini";
    LineReader r;
    if (!r.open(file)) {
        fail(file, 0, "missing");
        return;
    }
    static const char* const KEYS[] = {"BASEPATH", "OUTPATH", "SORTCMD", "AUTOKANA",
                                       "EBTYPE",   "BOOKTITLE", "BOOKTYPE", "BOOKDIR"};
    bool autokana = false;
    while (r.next()) {
        const std::string& s = r.line;
        if (s.empty() || s[0] == '#')
            continue;
        size_t eq = s.find(" = ");
        // Without " = " the whole line becomes the key and the value is empty.
        std::string key = s.substr(0, eq), value = eq == std::string::npos ? "" : s.substr(eq + 3);
        if (std::find_if(std::begin(KEYS), std::end(KEYS),
                         [&](const char* k) { return key == k; }) == std::end(KEYS))
            fail(file, r.number, "unknown key");
        if (key == "AUTOKANA")
            autokana = value == "1";
        if (key == "BOOKDIR" && (value.size() > 8 || value.find_first_not_of(
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos))
            fail(file, r.number, "bad BOOKDIR");
        if (key == "BOOKTITLE") {
            // Steps by two bytes, so a title of odd length fails at its last byte, which has no
            // partner.
            for (size_t i = 0; i < value.size(); i += 2) {
                if (!is_sjis_pair(value, i))
                    fail(file, r.number, "BOOKTITLE with one-byte characters");
            }
        }
    }
    if (!autokana)
        fail(file, 0, "AUTOKANA is not 1");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: checkbook DIR\n");
        // Keeps a wrong call (2) apart from a dump set with problems (1).
        return 2;
    }
    std::string dir = argv[1];
    Stats st;
    check_settings(dir);
    // Both counts have to be in place before check_body, which measures each gaiji tag against
    // them.
    st.full_count = check_gaiji(dir, "zgaiji.txt", 16);
    st.half_count = check_gaiji(dir, "hgaiji.txt", 8);
    std::vector<BodyLine> lines;
    check_body(dir, &st, &lines);
    printf("checkbook: body %" PRIu64 " lines (%" PRIu64 " markers), %" PRIu64
           " links, gaiji tags %" PRIu64 " full-width, %" PRIu64 " half-width; "
           "gaiji %u + %u\n",
           st.lines, st.markers, st.links, st.gaiji_full, st.gaiji_half, st.full_count,
           st.half_count);
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<uint32_t> titles;
        IndexStats is;
        // The results of the checks are not looked at here, since a missing file has already been
        // counted by fail. The titles must be read before the index that refers to them, and both
        // containers start fresh for each kind.
        check_titles(dir, kind, &titles);
        check_index(dir, kind, lines, titles, &is);
        printf("checkbook: f%sindex.txt (%s) %" PRIu64 " records: %" PRIu64 " at a line start, %" PRIu64
               " in leading tags, %" PRIu64 " unused, %" PRIu64 " without title; %" PRIu64
               " group lines; %zu headings\n",
               KIND_NAME[kind], is.grouped ? "grouped" : "plain", is.records, is.at_start,
               is.in_lead, is.unused, is.no_title, is.group_lines, titles.size());
    }
    if (g_errors > 0) {
        printf("checkbook: %d problems\n", g_errors);
        return 1;
    }
    printf("checkbook: %s is well-formed\n", dir.c_str());
    return 0;
}
