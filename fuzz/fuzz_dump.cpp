// The dumper's parsers over arbitrary bytes, as a damaged book may give
// them: an index page (the first 2048 bytes, zero-padded, in a block of
// exactly that size) and the text stream, dumped in one piece and in
// pieces of a size taken from the input, which must give the same body
// dump. No line may outgrow what dictbake's readers take (1023 bytes for
// index and heading lines, 65534 for body lines), and every body line
// starts with its position. The body is dumped once more with limits as
// small as the input, so that its lines are split: each then fits both
// limits, the read limit and the line buffer of the HTML step. The media
// references are noted on the way, each data position once. The text cut
// into chunks of a size taken from the input (body_pass.h), dumped chunk
// after chunk, must give the same body dump again.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dump/body_pass.h"
#include "dump/dump_output.h"
#include "dump/piece_pass.h"
#include "dump/index_pages.h"
#include "dump/text_stream.h"
#include "html/body_markup.h"

namespace {

// Output small enough to stay in the buffer: the bytes written so far.
std::string held(const DumpOutput* out)
{
    if (out->written != 0)
        abort();
    return std::string(out->bytes, out->used);
}

void check_lines(const std::string& text, size_t limit, bool positioned)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos || end - start + 1 > limit)
            abort();
        if (positioned && text[start] != '[')
            abort();
        start = end + 1;
    }
}

// Dictbake's limits, or small ones.
struct Limits {
    size_t read_limit;
    size_t html_size;
};

std::string body_in_pieces(DumpOutput* out, const std::vector<unsigned char>& bytes, size_t step,
                           Limits limits)
{
    dump_output_start(out, NULL);
    BodyDump body;
    if (body_dump_start(&body, out) != 0)
        abort();
    body.read_limit = limits.read_limit;
    body.html_size = limits.html_size;
    std::vector<MediaRef> media;
    body.media = &media;
    std::vector<unsigned char> pending;
    unsigned long long pos = 2048;
    for (size_t next = 0; next < bytes.size() || !pending.empty();) {
        size_t piece = std::min(step, bytes.size() - next);
        pending.insert(pending.end(), bytes.begin() + next, bytes.begin() + next + piece);
        next += piece;
        // An exact copy, so that a read past the piece is caught.
        std::vector<unsigned char> exact(pending);
        bool final = next == bytes.size();
        size_t taken = body_dump_feed(&body, exact.data(), exact.size(), pos, final);
        if (taken > exact.size() || (final && taken != exact.size()))
            abort();
        pending.erase(pending.begin(), pending.begin() + taken);
        pos += taken;
        if (final)
            break;
    }
    body_dump_end(&body);
    // Each data position once, in order.
    for (size_t i = 1; i < media.size(); i++)
        if (media[i].kind == media[i - 1].kind && media[i].page == media[i - 1].page
            && media[i].offset == media[i - 1].offset)
            abort();
    return held(out);
}

const unsigned long long TEXT_START = 2048;

long read_text(void* arg, unsigned long long pos, unsigned char* bytes, size_t length, char*)
{
    const std::vector<unsigned char>* text = (const std::vector<unsigned char>*)arg;
    if (pos < TEXT_START || pos - TEXT_START > text->size())
        abort();
    size_t at = (size_t)(pos - TEXT_START);
    size_t have = std::min(length, text->size() - at);
    memcpy(bytes, text->data() + at, have);
    return (long)have;
}

void no_part(void*, long long) {}

// The body dump of the text in chunks of chunk bytes, made in turn.
std::string body_in_chunks(DumpOutput* out, const std::vector<unsigned char>& bytes, size_t chunk,
                           Limits limits)
{
    TextDumpJob job;
    // Even lengths: a chunk job dumps whole two-byte units, as the book's texts are.
    size_t even = bytes.size() & ~(size_t)1;
    if (text_job_start(&job, TEXT_START, TEXT_START + even, chunk) != 0)
        abort();
    job.read_limit = limits.read_limit;
    job.html_size = limits.html_size;
    TextWorker worker;
    if (text_worker_start(&worker, &job, TextSource{read_text, (void*)&bytes}) != 0)
        abort();
    void* state = &worker;
    dump_output_start(out, NULL);
    PiecePass pass;
    piece_pass_start(&pass, 1);
    if (piece_pass_run(&pass, job.chunks, text_dump_chunk, &state, out, no_part, NULL) != 0)
        abort();
    text_worker_end(&worker);
    text_job_end(&job);
    return held(out);
}

// Every body line's rest converts whole into html_size bytes.
void check_html(const std::string& text, size_t html_size)
{
    static std::vector<char> raw_heading(RAW_HEADING_SIZE), html(REST_HTML_SIZE);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        size_t close = line.find(']');
        if (close == std::string::npos)
            abort();
        if (!body_line_converts_whole(line.c_str() + close + 1, raw_heading.data(), html.data(),
                                      html_size))
            abort();
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static DumpOutput one, other;
    if (size == 0 || size > 16384)
        return 0;
    size_t step = data[0] % 64 + 1;

    // An index page.
    std::vector<unsigned char> page(BOOK_PAGE_SIZE, 0);
    memcpy(page.data(), data, std::min<size_t>(size, BOOK_PAGE_SIZE));
    std::vector<unsigned long long> headings;
    IndexPageResult result;
    dump_output_start(&one, NULL);
    dump_index_page(page.data(), 0x12, 0x11, 0x20, &one, &headings, &result);
    check_lines(held(&one), 1023, false);
    if (headings.size() > (size_t)result.records)
        abort();

    // The text stream, whole and in pieces, and a heading from its start.
    std::vector<unsigned char> text(data + 1, data + size);
    const Limits dictbake = {BODY_READ_LIMIT, REST_HTML_SIZE};
    std::string whole = body_in_pieces(&one, text, text.size() + 1, dictbake);
    std::string pieces = body_in_pieces(&other, text, step, dictbake);
    if (whole != pieces)
        abort();
    check_lines(whole, BODY_READ_LIMIT, true);
    // Limits short enough for the input to be split, each line checked.
    const Limits small = {256 + (size_t)(data[0] >> 6) * 512, 64 + (size_t)(data[0] & 7) * 256};
    whole = body_in_pieces(&one, text, text.size() + 1, small);
    if (whole != body_in_pieces(&other, text, step, small))
        abort();
    // Whole units only, as in a book, in chunks made one after the other.
    std::vector<unsigned char> even(text.begin(), text.begin() + (text.size() & ~(size_t)1));
    if (body_in_chunks(&other, even, 2 * step, small) != body_in_pieces(&one, even, even.size() + 1, small))
        abort();
    check_lines(whole, small.read_limit, true);
    check_html(whole, small.html_size);
    dump_output_start(&one, NULL);
    dump_heading(text.data(), text.size(), 0, &one);
    check_lines(held(&one), 1023, true);
    return 0;
}
