// makebook: writes a synthetic dictionary dump set for benchmarks and tests.
//
//   makebook [--body-mib N] [--records N] [--gaiji N] [--half-gaiji N]
//            [--seed N] [--sortcmd PATH] [--basepath PATH] DIR
//
// DIR (created when missing) receives a complete, well-formed dump set:
//   honmon.txt                 body, "[blk:off]" + text per line
//   fkindex.txt fhindex.txt faindex.txt   index dumps (kana, hyoki, alpha)
//   fktitle.txt fhtitle.txt fatitle.txt   heading dumps
//   zgaiji.txt hgaiji.txt      gaiji bitmaps (16x16 and 8x16)
//   dictbake.ini               settings, AUTOKANA=1, BOOKDIR=BENCH
// All text is Shift_JIS with LF line ends. The same options and seed give
// the same bytes on every platform (own PRNG, no library randomness).
//
// The book it simulates, in 2048-byte blocks: a heading area from block
// 0x200, then the body. Each body line starts where the previous one
// ended, a two-byte character counting 2 bytes, a six-byte tag 2 bytes and
// the ASCII "[blk:off]" of a link target 1 byte a character.
// Offsets of 0 are written now and then as offset 800 of the block before.
// There is one entry per record count (--records): an optional "<1F02>"
// marker line, the entry line
//   [pos][<1F09><0001>]<1F41><0100>heading<1F61>[<1F09><0002>]text[<1F0A>]
// and continuation lines of text until the entry has its share of the body.
// Text mixes kanji and kana with "。" sentence ends, narrow stretches of
// full-width Latin (<1F04>ＡＢＣ<1F05>), gaiji tags outside (full-width codes)
// and inside them (half-width codes), links <1F42>→word<1F62>[blk:off] to
// earlier entries, figure placeholders <1F44>..<1F64>[blk:off] and
// <1F3C>..<1F5C>, sub/superscripts, sound <1F4A>..<1F6A> and <1F0A> breaks.
// Now and then an entry has no heading tag, an indent that makes it a
// paragraph, an alternative heading (<1FE0>..<1FE1>) or a heading too long
// to be one.
//
// Indexes: each entry gets 0, 1 (mostly) or 2 records of each kind. A
// record points at its entry line, or inside the line's leading indent and
// heading tags; about one in 20,000 points into the middle of a line and is
// left unused by the converter. Kana keys are hiragana (some katakana),
// hyoki keys kanji or, one in three, all kana, alpha keys full-width Latin
// in a narrow stretch. Each index dump is in key order, not body order, in
// pages of "block#" and "ID=" lines: kana and alpha plain (ID=C0), hyoki
// grouped (ID=D0, "80:" group lines, "C0:"/"00:" prefixes). Heading
// positions lie in the heading area, one heading per entry, each ending in
// <1F0A>; some kana records instead carry their body position as
// heading position (no title read). Each heading dump lists, in position
// order, the headings its index points at.
//
// Speed: a 256 MiB body with a million records per kind takes a few
// seconds; the records are held in memory for the key sort (about 60 bytes
// each).
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#define make_dir(path) _mkdir(path)
#else
#define make_dir(path) mkdir(path, 0777)
#endif

namespace {

// ---------------------------------------------------------------- options

struct Options {
    uint64_t body_mib = 32;
    uint64_t records = 125000;
    uint32_t gaiji = 300;
    uint32_t half_gaiji = 100;
    uint64_t seed = 1;
    std::string sortcmd;
    std::string basepath = "out";
    std::string dir;
};

void usage()
{
    fprintf(stderr,
            "usage: makebook [--body-mib N] [--records N] [--gaiji N] [--half-gaiji N]\n"
            "                [--seed N] [--sortcmd PATH] [--basepath PATH] DIR\n");
}

int parse_number(const char* text, uint64_t* value)
{
    char* end = NULL;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0')
        return -1;
    *value = v;
    return 0;
}

int parse_options(int argc, char** argv, Options* opt)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a[0] != '-') {
            if (!opt->dir.empty())
                return -1;
            opt->dir = a;
            continue;
        }
        if (i + 1 >= argc)
            return -1;
        const char* v = argv[++i];
        uint64_t n = 0;
        if (a == "--sortcmd") {
            opt->sortcmd = v;
        } else if (a == "--basepath") {
            opt->basepath = v;
        } else if (parse_number(v, &n) != 0) {
            return -1;
        } else if (a == "--body-mib") {
            opt->body_mib = n;
        } else if (a == "--records") {
            opt->records = n;
        } else if (a == "--gaiji") {
            opt->gaiji = (uint32_t)n;
        } else if (a == "--half-gaiji") {
            opt->half_gaiji = (uint32_t)n;
        } else if (a == "--seed") {
            opt->seed = n;
        } else {
            return -1;
        }
    }
    // Body positions must stay below 2^32, heading slots below 2^31.
    if (opt->dir.empty() || opt->records == 0 || opt->records > 4000000 ||
        opt->body_mib == 0 || opt->body_mib > 1024)
        return -1;
    return 0;
}

// ---------------------------------------------------------------- random

// splitmix64: small, fast and the same everywhere.
struct Rng {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1 (n > 0).
    uint32_t below(uint32_t n) { return (uint32_t)(((next() >> 32) * n) >> 32); }
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
    // True with probability n / 10000.
    bool chance(uint32_t n) { return below(10000) < n; }
};

// ---------------------------------------------------------------- Shift_JIS

// Fixed texts as Shift_JIS bytes, so the tool does not depend on the
// compiler's execution character set.
const char SJ_MARU[] = "\x81\x42";           // 。
const char SJ_TEN[] = "\x81\x41";            // 、
const char SJ_ARROW[] = "\x81\xA8";          // →
const char SJ_OPEN_BRACKET[] = "\x81\x79";   // 【
const char SJ_CLOSE_BRACKET[] = "\x81\x7A";  // 】
const char SJ_FIGURE[] = "\x90\x7D";         // 図
const char SJ_TITLE[] = "\x8E\x8E\x8C\xB1\x8E\xAB\x8F\x91";  // 試験辞書
const char SJ_BOOK_TYPE[] = "\x8D\x91\x8C\xEA\x8E\xAB\x93\x54";  // 国語辞典

void put2(std::string& s, unsigned code)
{
    s += (char)(code >> 8);
    s += (char)(code & 0xFF);
}

unsigned hiragana(Rng& r) { return 0x829F + r.below(83); }  // ぁ..ん

unsigned katakana(Rng& r)  // ァ..ヶ, skipping the unused 0x837F
{
    unsigned t = 0x40 + r.below(86);
    return 0x8300 + (t >= 0x7F ? t + 1 : t);
}

unsigned kanji(Rng& r)  // lead 0x89..0x97: level-1 kanji, every trail byte
{
    unsigned t = r.below(188);
    return ((0x89 + r.below(15)) << 8) | (t < 63 ? 0x40 + t : 0x80 + (t - 63));
}

// One full-width character that maps to ASCII inside a narrow stretch.
unsigned narrow_char(Rng& r)
{
    static const unsigned PUNCT[] = {0x8144, 0x8143, 0x8195, 0x8166, 0x8168,
                                     0x8183, 0x8184, 0x8169, 0x816A, 0x815E};
    uint32_t k = r.below(100);
    if (k < 40)
        return 0x8281 + r.below(26);  // ａ..ｚ
    if (k < 70)
        return 0x8260 + r.below(26);  // Ａ..Ｚ
    if (k < 90)
        return 0x824F + r.below(10);  // ０..９
    return PUNCT[r.below(sizeof PUNCT / sizeof PUNCT[0])];
}

void put_kana_word(std::string& s, Rng& r, uint32_t lo, uint32_t hi)
{
    for (uint32_t n = r.range(lo, hi); n > 0; --n)
        put2(s, hiragana(r));
}

void put_kanji_word(std::string& s, Rng& r, uint32_t lo, uint32_t hi)
{
    for (uint32_t n = r.range(lo, hi); n > 0; --n)
        put2(s, kanji(r));
}

// The code "XXXX" of the gaiji at place i of a set starting at A121.
void put_gaiji_code(std::string& s, uint32_t i)
{
    char code[16];
    snprintf(code, sizeof code, "%02X%02X", 0xA1 + i / 94, 0x21 + i % 94);
    s += code;
}

void put_gaiji_tag(std::string& s, uint32_t i)
{
    s += '<';
    put_gaiji_code(s, i);
    s += '>';
}

// ---------------------------------------------------------------- positions

const uint32_t BLOCK = 2048;
const uint32_t HEADING_START_BLOCK = 0x200;
// Body bytes of a heading and its <1F0A> never exceed this (make_entry).
const uint32_t HEADING_MAX = 64;

// "[blk:off]"; with alt set, offset 0 is written as offset 800 of the
// block before.
void put_pos(std::string& s, uint32_t lin, bool alt)
{
    char text[32];
    uint32_t block = lin / BLOCK, offset = lin % BLOCK;
    if (alt && offset == 0 && block > 0)
        snprintf(text, sizeof text, "[%" PRIx32 ":%x]", block - 1, BLOCK);
    else
        snprintf(text, sizeof text, "[%" PRIx32 ":%" PRIx32 "]", block, offset);
    s += text;
}

// Body bytes of a dump text: two per character, two per six-byte tag, one
// per ASCII byte (of the "[blk:off]" after a link or figure).
uint32_t body_length(const std::string& text)
{
    uint32_t n = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            n += 2;
            i += 6;
        } else if ((unsigned char)text[i] >= 0x80) {
            n += 2;
            i += 2;
        } else {
            n += 1;
            i += 1;
        }
    }
    return n;
}

// ---------------------------------------------------------------- output

struct Out {
    FILE* f = NULL;
    std::string path;
    uint64_t bytes = 0;
};

int out_open(Out* o, const std::string& dir, const char* name)
{
    o->path = dir + "/" + name;
    o->f = fopen(o->path.c_str(), "wb");
    if (o->f == NULL) {
        fprintf(stderr, "makebook: cannot create %s: %s\n", o->path.c_str(), strerror(errno));
        return -1;
    }
    setvbuf(o->f, NULL, _IOFBF, 1 << 20);
    return 0;
}

void out_write(Out* o, const std::string& s)
{
    fwrite(s.data(), 1, s.size(), o->f);
    o->bytes += s.size();
}

int out_close(Out* o)
{
    int bad = ferror(o->f) | fclose(o->f);
    o->f = NULL;
    if (bad) {
        fprintf(stderr, "makebook: write failed on %s\n", o->path.c_str());
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- records

enum Kind { KANA, HYOKI, ALPHA, KIND_COUNT };

const char* const INDEX_DUMP[KIND_COUNT] = {"fkindex.txt", "fhindex.txt", "faindex.txt"};
const char* const TITLE_DUMP[KIND_COUNT] = {"fktitle.txt", "fhtitle.txt", "fatitle.txt"};

struct Record {
    uint32_t body;      // linear body position
    uint32_t heading;   // linear heading position
    uint32_t key_at;    // key bytes in the kind's key pool
    uint32_t seq;       // creation order, the last sort criterion
    uint16_t key_len;
    uint8_t body_alt;   // write an offset-0 position as offset 800
    uint8_t heading_alt;
};

struct KindRecords {
    std::vector<Record> list;
    std::string keys;
    uint64_t unused = 0;
    uint64_t titles = 0;
};

void add_record(KindRecords* k, Rng& r, uint32_t body, uint32_t heading, const std::string& key)
{
    Record rec;
    rec.body = body;
    rec.heading = heading;
    rec.key_at = (uint32_t)k->keys.size();
    rec.key_len = (uint16_t)key.size();
    rec.seq = (uint32_t)k->list.size();
    rec.body_alt = r.chance(5000);
    rec.heading_alt = r.chance(5000);
    k->keys += key;
    k->list.push_back(rec);
}

// ---------------------------------------------------------------- the book

struct Entry {
    std::string reading;   // hiragana
    std::string written;   // kanji, or kana for one in three
    std::string latin;     // <1F04>..<1F05> or plain full-width letters
    std::string heading;   // dump text of the heading
};

struct Book {
    Options opt;
    Rng rng;
    Out body, titles[KIND_COUNT];
    KindRecords kinds[KIND_COUNT];
    std::vector<uint32_t> entry_pos;  // link targets
    uint32_t lin = 0;  // next body position
    uint32_t heading_lin = HEADING_START_BLOCK * BLOCK;
    uint64_t lines = 0;
    std::string line, text, key;      // reused for every line
};

// A gaiji tag, full-width outside narrow stretches, half-width inside.
void put_gaiji(Book* b, std::string& s, bool narrow)
{
    uint32_t count = narrow ? b->opt.half_gaiji : b->opt.gaiji;
    if (count == 0)
        put2(s, kanji(b->rng));
    else
        put_gaiji_tag(s, b->rng.below(count));
}

void put_narrow(Book* b, std::string& s, uint32_t lo, uint32_t hi)
{
    s += "<1F04>";
    for (uint32_t n = b->rng.range(lo, hi); n > 0; --n) {
        if (b->rng.chance(300))
            put_gaiji(b, s, true);
        else
            put2(s, narrow_char(b->rng));
    }
    s += "<1F05>";
}

void put_word(Book* b, std::string& s)
{
    if (b->rng.chance(5500))
        put_kanji_word(s, b->rng, 1, 3);
    else
        put_kana_word(s, b->rng, 1, 4);
}

void put_link(Book* b, std::string& s)
{
    uint32_t target = b->entry_pos[b->rng.below((uint32_t)b->entry_pos.size())];
    s += "<1F42>";
    if (b->rng.chance(7000))
        s += SJ_ARROW;
    put_word(b, s);
    s += "<1F62>";
    put_pos(s, target, false);
}

// Sentences of about target bytes of dump text, with inline markup.
void put_text(Book* b, std::string& s, size_t target)
{
    Rng& r = b->rng;
    size_t end = s.size() + target;
    while (s.size() < end) {
        uint32_t k = r.below(1000);
        if (k < 760) {
            put_word(b, s);
        } else if (k < 820) {
            put_narrow(b, s, 2, 10);
        } else if (k < 835) {
            put_gaiji(b, s, false);
        } else if (k < 860) {
            if (b->entry_pos.empty())
                put_word(b, s);
            else
                put_link(b, s);
        } else if (k < 865) {
            s += "<1F44>";
            s += SJ_FIGURE;
            put_kana_word(s, r, 1, 2);
            s += "<1F64>";
            put_pos(s, 0x40 * BLOCK + r.below(0x100 * BLOCK) / 2 * 2, false);
        } else if (k < 868) {
            s += "<1F3C>";
            put_kanji_word(s, r, 1, 2);
            s += "<1F5C>";
        } else if (k < 875) {
            bool sup = r.chance(5000);
            s += sup ? "<1F0E>" : "<1F06>";
            put2(s, 0x824F + r.below(10));
            s += sup ? "<1F0F>" : "<1F07>";
        } else if (k < 877) {
            s += "<1F4A>";
            put_kana_word(s, r, 2, 3);
            s += "<1F6A>";
        } else if (k < 880) {
            s += "<1F0A>";
        } else {
            s += SJ_TEN;
        }
        if (r.chance(1700))
            s += SJ_MARU;
    }
}

void make_entry(Book* b, Entry* e)
{
    Rng& r = b->rng;
    e->reading.clear();
    put_kana_word(e->reading, r, 2, 6);
    e->written.clear();
    if (r.chance(3300)) {
        put_kana_word(e->written, r, 2, 5);
    } else {
        put_kanji_word(e->written, r, 1, 4);
        if (r.chance(100))
            put_gaiji(b, e->written, false);
    }
    e->latin.clear();
    if (r.chance(9000)) {
        put_narrow(b, e->latin, 3, 12);
    } else {
        for (uint32_t n = r.range(3, 8); n > 0; --n)
            put2(e->latin, 0x8281 + r.below(26));
    }
    e->heading = e->reading;
    e->heading += SJ_OPEN_BRACKET;
    e->heading += e->written;
    e->heading += SJ_CLOSE_BRACKET;
    if (r.chance(1000))
        e->heading += e->latin;
}

// Writes one body line at the current position and moves past it.
void emit_line(Book* b, const std::string& text)
{
    b->line.clear();
    put_pos(b->line, b->lin, b->rng.chance(5000));
    b->line += text;
    b->line += '\n';
    out_write(&b->body, b->line);
    b->lin += body_length(text);
    b->lines += 1;
}

// Offsets past the line start that still count as the line start: the
// leading indent group (4), the heading tag group (4), a "<1F61>" right
// after it (2). Fills offs, returns how many.
int leading_offsets(const std::string& text, uint32_t offs[4])
{
    int n = 0;
    uint32_t at = 0;
    size_t i = 0;
    offs[n++] = 0;
    if (text.compare(0, 6, "<1F09>") == 0) {
        at += 4;
        i += 12;
        offs[n++] = at;
    }
    if (text.compare(i, 6, "<1F41>") == 0) {
        at += 4;
        i += 12;
        offs[n++] = at;
    }
    if (text.compare(i, 6, "<1F61>") == 0)
        offs[n++] = at + 2;
    return n;
}

// The records of one entry line: per kind 0, 1 or 2, at the line start or
// inside its leading tags; now and then an unused one inside the text.
void make_records(Book* b, const Entry& e, uint32_t pos, uint32_t length,
                  const std::string& text, uint32_t heading_pos)
{
    Rng& r = b->rng;
    uint32_t offs[4];
    int n_offs = leading_offsets(text, offs);
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
        KindRecords* k = &b->kinds[kind];
        uint32_t count = r.chance(400) ? 0 : r.chance(420) ? 2 : 1;
        bool uses_heading = false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t body = pos + (r.chance(8000) ? 0 : offs[r.below(n_offs)]);
            b->key.clear();
            if (kind == KANA) {
                if (i == 0) {
                    b->key = e.reading;
                } else {
                    for (size_t c = 0; c < e.reading.size(); c += 2)
                        put2(b->key, katakana(r));
                }
            } else if (kind == HYOKI) {
                b->key = i == 0 ? e.written : e.reading;
            } else {
                b->key = e.latin;
                if (i > 0)
                    put2(b->key, 0x8281 + r.below(26));
            }
            uint32_t heading = heading_pos;
            if (kind == KANA && r.chance(4000))
                heading = body;
            else
                uses_heading = true;
            add_record(k, r, body, heading, b->key);
        }
        if (length >= 16 && r.below(20000) == 0) {
            uint32_t off = 12 + r.below((length - 12) / 2) * 2;
            add_record(k, r, pos + off, heading_pos, e.reading);
            k->unused += 1;
            uses_heading = true;
        }
        if (uses_heading) {
            b->line.clear();
            put_pos(b->line, heading_pos, r.chance(5000));
            b->line += e.heading;
            b->line += "<1F0A>\n";
            out_write(&b->titles[kind], b->line);
            k->titles += 1;
        }
    }
}

// The entry line: optional indent, heading in its tags (or a variant),
// optional indent after the heading, some text, often a closing <1F0A>.
void make_entry_line(Book* b, const Entry& e, std::string& t)
{
    Rng& r = b->rng;
    t.clear();
    if (r.chance(300))
        t += "<1F09><0002>";  // an indented entry start: a paragraph, no term
    else if (r.chance(1500))
        t += "<1F09><0001>";
    uint32_t v = r.below(10000);
    if (v < 300) {
        put_text(b, t, 20);  // no heading tag at all
    } else if (v < 320) {
        t += "<1F41><0100><1F61><1FE0><0001>";  // alternative heading
        t += e.heading;
        t += "<1FE1>";
    } else if (v < 321) {
        t += "<1F41><0100>";  // too long for a heading
        put_text(b, t, 300);
        t += "<1F61>";
    } else {
        t += "<1F41><0100>";
        t += e.heading;
        t += "<1F61>";
    }
    if (r.chance(500))
        t += "<1F09><0002>";
    put_text(b, t, r.range(0, 60));
    if (r.chance(6000))
        t += "<1F0A>";
}

void make_continuation(Book* b, std::string& t, size_t target)
{
    Rng& r = b->rng;
    t.clear();
    if (r.chance(5000)) {
        char tag[16];
        snprintf(tag, sizeof tag, "<1F09><%04X>", r.range(2, 4));
        t += tag;
    }
    put_text(b, t, target);
    if (r.chance(5000))
        t += "<1F0A>";
}

void make_body(Book* b)
{
    Rng& r = b->rng;
    uint64_t target = b->opt.body_mib << 20;
    uint64_t entries = b->opt.records;
    Entry e;

    // Lead-in text before the first entry.
    for (int i = 0; i < 2; ++i) {
        make_continuation(b, b->text, 120);
        emit_line(b, b->text);
    }
    for (uint64_t n = 0; n < entries; ++n) {
        uint64_t left = target > b->body.bytes ? target - b->body.bytes : 0;
        uint64_t budget = left / (entries - n);
        uint64_t start = b->body.bytes;
        bool marked = r.chance(2000);
        if (marked)
            emit_line(b, "<1F02>");

        make_entry(b, &e);
        make_entry_line(b, e, b->text);
        uint32_t pos = b->lin;
        emit_line(b, b->text);
        make_records(b, e, pos, b->lin - pos, b->text, b->heading_lin);
        b->heading_lin += body_length(e.heading) + 2;
        b->entry_pos.push_back(pos);

        while (b->body.bytes - start + 40 < budget) {
            uint64_t room = budget - (b->body.bytes - start);
            size_t want = r.range(30, 400);
            make_continuation(b, b->text, want < room ? want : (size_t)room - 20);
            emit_line(b, b->text);
        }
        if (marked)
            emit_line(b, "<1F03>");
    }
}

// ---------------------------------------------------------------- index dumps

bool key_less(const KindRecords& k, const Record& a, const Record& b)
{
    int c = memcmp(k.keys.data() + a.key_at, k.keys.data() + b.key_at,
                   a.key_len < b.key_len ? a.key_len : b.key_len);
    if (c != 0)
        return c < 0;
    if (a.key_len != b.key_len)
        return a.key_len < b.key_len;
    return a.seq < b.seq;
}

void put_record(std::string& s, const KindRecords& k, const Record& rec)
{
    char number[16];
    s.append(k.keys, rec.key_at, rec.key_len);
    snprintf(number, sizeof number, "[%u]\t", (unsigned)rec.key_len);
    s += number;
    put_pos(s, rec.body, rec.body_alt);
    put_pos(s, rec.heading, rec.heading_alt);
    s += '\n';
}

bool same_key(const KindRecords& k, const Record& a, const Record& b)
{
    return a.key_len == b.key_len &&
           memcmp(k.keys.data() + a.key_at, k.keys.data() + b.key_at, a.key_len) == 0;
}

// Pages of 30 to 80 records, each opened by a "block#" line and an "ID="
// line: first, middle and last page flags, 0x10 more when grouped. In a
// grouped dump a run of records with one key gets an "80:" group line and
// its members "C0:"; single records mostly "00:", some no prefix.
int write_index_dump(Book* b, int kind, bool grouped)
{
    KindRecords* k = &b->kinds[kind];
    std::sort(k->list.begin(), k->list.end(),
              [k](const Record& x, const Record& y) { return key_less(*k, x, y); });
    Out out;
    if (out_open(&out, b->opt.dir, INDEX_DUMP[kind]) != 0)
        return -1;
    std::string s;
    size_t n = k->list.size(), i = 0;
    uint32_t page_block = 0x40000 + (uint32_t)kind * 0x8000;
    Rng& r = b->rng;
    do {
        size_t page_end = i + r.range(30, 80);
        if (page_end >= n)
            page_end = n;
        unsigned flags = (i == 0 ? 0x40 : 0) | (page_end == n ? 0x20 : 0);
        char head[64];
        snprintf(head, sizeof head, "block#%" PRIx32 "\nID=%02X\n", page_block++,
                 0x80 | flags | (grouped ? 0x10 : 0));
        s = head;
        for (; i < page_end; ++i) {
            const Record& rec = k->list[i];
            if (grouped) {
                bool first = i == 0 || !same_key(*k, k->list[i - 1], rec);
                bool group = (i + 1 < n && same_key(*k, k->list[i + 1], rec)) ||
                             (i > 0 && same_key(*k, k->list[i - 1], rec));
                if (group && first) {
                    s += "80:";
                    put_record(s, *k, rec);
                }
                if (group)
                    s += "C0:";
                else if (r.chance(8500))
                    s += "00:";
            }
            put_record(s, *k, rec);
        }
        out_write(&out, s);
    } while (i < n);
    return out_close(&out);
}

// ---------------------------------------------------------------- gaiji dumps

int write_gaiji_dump(Book* b, const char* name, const char* size, uint32_t count, int width)
{
    Out out;
    if (out_open(&out, b->opt.dir, name) != 0)
        return -1;
    std::string s = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                    "<gaijiData xml:space=\"preserve\">\n";
    if (count > 0) {
        s += "<fontSet size=\"";
        s += size;
        s += "\" start=\"A121\">\n";
    }
    for (uint32_t i = 0; i < count; ++i) {
        s += "<fontData ebcode=\"";
        put_gaiji_code(s, i);
        s += "\">\n";
        for (int row = 0; row < 16; ++row) {
            uint64_t bits = b->rng.next();
            for (int x = 0; x < width; ++x)
                s += (bits >> x) & 1 ? '#' : ' ';
            s += '\n';
        }
        s += "</fontData>\n";
    }
    if (count > 0)
        s += "</fontSet>\n";
    s += "</gaijiData>\n";
    out_write(&out, s);
    return out_close(&out);
}

int write_settings(Book* b)
{
    Out out;
    if (out_open(&out, b->opt.dir, "dictbake.ini") != 0)
        return -1;
    char seed[32];
    snprintf(seed, sizeof seed, "%" PRIu64, b->opt.seed);
    std::string s = "# Book made by makebook, seed ";
    s += seed;
    s += "\nBASEPATH = " + b->opt.basepath + "\nOUTPATH = pkout\nSORTCMD = " + b->opt.sortcmd +
         "\nAUTOKANA = 1\nEBTYPE = 1\nBOOKTITLE = ";
    s += SJ_TITLE;
    s += "\nBOOKTYPE = ";
    s += SJ_BOOK_TYPE;
    s += "\nBOOKDIR = BENCH\n";
    out_write(&out, s);
    return out_close(&out);
}

int make_book(Book* b)
{
    const Options& o = b->opt;
    if (write_settings(b) != 0 ||
        write_gaiji_dump(b, "zgaiji.txt", "16X16", o.gaiji, 16) != 0 ||
        write_gaiji_dump(b, "hgaiji.txt", "8X16", o.half_gaiji, 8) != 0)
        return -1;
    if (out_open(&b->body, o.dir, "honmon.txt") != 0)
        return -1;
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
        if (out_open(&b->titles[kind], o.dir, TITLE_DUMP[kind]) != 0)
            return -1;
        std::string head = "[ID=0000]\n";
        out_write(&b->titles[kind], head);
    }
    // The heading area comes first, the body after it.
    uint64_t heading_blocks = (o.records * HEADING_MAX) / BLOCK + 16;
    b->lin = (uint32_t)((HEADING_START_BLOCK + heading_blocks) * BLOCK);
    uint32_t body_start = b->lin;
    make_body(b);
    if (b->heading_lin > body_start) {
        fprintf(stderr, "makebook: the heading area ran into the body\n");
        return -1;
    }
    int rc = out_close(&b->body);
    for (int kind = 0; kind < KIND_COUNT; ++kind)
        rc |= out_close(&b->titles[kind]);
    for (int kind = 0; kind < KIND_COUNT && rc == 0; ++kind)
        rc = write_index_dump(b, kind, kind == HYOKI);
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    static Book book;
    if (parse_options(argc, argv, &book.opt) != 0) {
        usage();
        return 2;
    }
    book.rng.state = book.opt.seed;
    make_dir(book.opt.dir.c_str());
    if (make_book(&book) != 0)
        return 1;
    printf("makebook: %s: body %" PRIu64 " bytes in %" PRIu64 " lines, %" PRIu64 " entries\n",
           book.opt.dir.c_str(), book.body.bytes, book.lines, (uint64_t)book.entry_pos.size());
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
        const KindRecords& k = book.kinds[kind];
        printf("makebook: %s %zu records (%" PRIu64 " unused), %" PRIu64 " headings\n",
               INDEX_DUMP[kind], k.list.size(), k.unused, k.titles);
    }
    return 0;
}
