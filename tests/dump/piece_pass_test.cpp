// A text dumped in chunks by several workers (body_pass.h, piece_pass.h)
// against the same text dumped in one piece: the same bytes, counts and
// media, however small the chunks, wherever a 1F0A that is no line end
// or a narrow stretch or figure over a line end meets a chunk's start,
// and with the threads turned off. A read that fails fails the pass.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump/body_pass.h"
#include "dump/dump_output.h"
#include "dump/piece_pass.h"
#include "platform/platform.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const unsigned long long TEXT_START = 2048;  // page 2

// A text in memory at TEXT_START; reads from fail_at on fail.
struct MemoryText {
    const Bytes* bytes;
    unsigned long long fail_at;
};

long read_memory(void* arg, unsigned long long pos, unsigned char* out, size_t length,
                 char* message)
{
    const MemoryText* text = (const MemoryText*)arg;
    if (pos < TEXT_START || pos + length > text->fail_at) {
        snprintf(message, SOURCE_MESSAGE_SIZE, "cannot read");
        return -1;
    }
    size_t at = (size_t)(pos - TEXT_START);
    size_t have = at >= text->bytes->size() ? 0 : std::min(length, text->bytes->size() - at);
    memcpy(out, text->bytes->data() + at, have);
    return (long)have;
}

struct Dumped {
    int status = 0;
    std::string text;
    TextCounts counts = {};
    std::vector<MediaRef> media;
};

struct Collect {
    TextDumpJob* job;
    Dumped* dumped;
};

void part_done(void* arg, long long item)
{
    Collect* collect = (Collect*)arg;
    add_text_part(&collect->dumped->counts, &collect->dumped->media, &collect->job->parts[item]);
}

struct Limits {
    size_t read_limit, html_size;
};
const Limits DICTBAKE_LIMITS = {BODY_READ_LIMIT, 0};
const Limits SMALL_LIMITS = {200, 300};

// The dump of bytes in chunks of chunk bytes (0: one piece) by workers,
// of a pass of their own or of started.
Dumped dump_text(const Bytes& bytes, unsigned long long chunk, int workers, Limits limits,
                 unsigned long long fail_at = ~0ull, PiecePass* started = NULL)
{
    Dumped dumped;
    TextDumpJob job;
    EXPECT_EQ(text_job_start(&job, TEXT_START, TEXT_START + bytes.size(), chunk), 0);
    job.read_limit = limits.read_limit;
    if (limits.html_size != 0)
        job.html_size = limits.html_size;
    MemoryText memory = {&bytes, fail_at};
    std::vector<TextWorker> states((size_t)workers);
    std::vector<void*> state_of;
    for (TextWorker& state : states) {
        EXPECT_EQ(text_worker_start(&state, &job, TextSource{read_memory, &memory}), 0);
        state_of.push_back(&state);
    }
    static DumpOutput out;
    FILE* file = tmpfile();
    dump_output_start(&out, file);
    Collect collect = {&job, &dumped};
    PiecePass own;
    PiecePass* pass = started != NULL ? started : &own;
    if (started == NULL)
        piece_pass_start(&own, workers);
    dumped.status = piece_pass_run(pass, job.chunks, text_dump_chunk, state_of.data(), &out,
                                  part_done, &collect);
    if (started == NULL)
        piece_pass_end(&own);
    dump_output_flush(&out);
    rewind(file);
    char piece[4096];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, file)) > 0)
        dumped.text.append(piece, got);
    fclose(file);
    for (TextWorker& state : states)
        text_worker_end(&state);
    text_job_end(&job);
    sort_media(&dumped.media);
    return dumped;
}

// A text of random units with every kind of thing a chunk may begin in:
// lines of characters, gaiji and links; narrow stretches and mono figures
// that run on over line ends; 1F0A bytes at even positions inside longer
// units (an indent's argument, a movie reference); texts ended by 1F03
// and their zero padding; lines longer than the small limits.
Bytes random_text(unsigned seed, size_t units)
{
    std::mt19937 random(seed);
    auto pick = [&](unsigned n) { return (unsigned)(random() % n); };
    Bytes text;
    auto put = [&](std::initializer_list<unsigned> bytes) {
        for (unsigned b : bytes)
            text.push_back((unsigned char)b);
    };
    put({0x1F, 0x02});
    for (size_t i = 0; i < units; i++) {
        unsigned kind = pick(100);
        if (kind < 55) {
            put({0x21 + pick(0x50), 0x21 + pick(0x5E)});  // a character
        } else if (kind < 70) {
            put({0x1F, 0x0A});
        } else if (kind < 74) {
            put({0x1F, pick(2) == 0 ? 0x04u : 0x05u});  // narrow on or off
        } else if (kind < 77) {
            put({0x1F, 0x09, 0x1F, 0x0A});  // an indent whose argument reads 1F0A
        } else if (kind < 79) {
            put({0x1F, 0x39});  // a movie: 44 bytes of 1F 0A
            for (int b = 0; b < 22; b++)
                put({0x1F, 0x0A});
        } else if (kind < 82) {
            put({0x1F, 0x44, 0x00, 0x01, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x48});
        } else if (kind < 85) {
            put({0x1F, 0x64, 0x00, 0x00, 0x01, pick(0x99), 0x00, 0x10});
        } else if (kind < 87) {
            put({0x1F, 0x4A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x10,
                 0x00, 0x00, 0x00, 0x04, 0x00, 0x20});
        } else if (kind < 89) {
            put({0x1F, 0x42, 0x30, 0x21, 0x1F, 0x62, 0x00, 0x00, 0x00, 0x02, 0x00, 0x20});
        } else if (kind < 91) {
            put({0xA1, 0x21 + pick(3)});  // a gaiji
        } else if (kind < 92) {
            put({0x1F, 0x03});
            for (unsigned z = pick(20); z > 0; z--)
                put({0x00, 0x00});
            put({0x1F, 0x02});
        } else if (kind < 94) {
            put({0x1F, 0x09, 0x00, 0x01 + pick(3)});
        } else if (kind < 95) {
            for (unsigned n = 150 + pick(200); n > 0; n--)  // a long line
                put({0x30 + pick(8), 0x21 + pick(0x5E)});
        } else {
            put({0x1F, 0x12 + pick(2)});  // emphasis on or off
        }
    }
    put({0x1F, 0x03});
    return text;
}

void expect_same(const Dumped& got, const Dumped& want, const std::string& what)
{
    EXPECT_EQ(got.status, 0) << what;
    EXPECT_TRUE(got.text == want.text) << what << ": " << got.text.size() << " bytes against "
                                       << want.text.size();
    EXPECT_EQ(got.counts.lines, want.counts.lines) << what;
    EXPECT_EQ(got.counts.splits.count, want.counts.splits.count) << what;
    EXPECT_EQ(got.counts.forced.count, want.counts.forced.count) << what;
    EXPECT_EQ(0, memcmp(got.counts.splits.first, want.counts.splits.first,
                        sizeof want.counts.splits.first))
        << what;
    ASSERT_EQ(got.media.size(), want.media.size()) << what;
    for (size_t i = 0; i < want.media.size(); i++) {
        EXPECT_EQ(got.media[i].kind, want.media[i].kind) << what;
        EXPECT_EQ(got.media[i].page, want.media[i].page) << what;
        EXPECT_EQ(got.media[i].first_use, want.media[i].first_use) << what;
    }
}

TEST(TextInChunks, SameDumpAsInOnePiece)
{
    for (unsigned seed = 1; seed <= 6; seed++) {
        Bytes text = random_text(seed, 6000);
        for (Limits limits : {DICTBAKE_LIMITS, SMALL_LIMITS}) {
            Dumped whole = dump_text(text, 0, 1, limits);
            ASSERT_EQ(whole.status, 0);
            ASSERT_GT(whole.counts.lines, 500);
            if (limits.read_limit == SMALL_LIMITS.read_limit) {
                EXPECT_GT(whole.counts.splits.count, 0) << "the small limits split lines";
            }
            for (unsigned long long chunk : {2ull, 6ull, 38ull, 250ull, 4096ull})
                for (int workers : {1, 2, 3, 5})
                    expect_same(dump_text(text, chunk, workers, limits), whole,
                                "seed " + std::to_string(seed) + ", chunks of "
                                    + std::to_string(chunk) + ", " + std::to_string(workers)
                                    + " workers");
        }
    }
}

// One narrow stretch over every line end: no chunk's worker can begin, so
// the first worker dumps the whole text.
TEST(TextInChunks, ANarrowStretchOverTheWholeText)
{
    Bytes text = {0x1F, 0x02, 0x1F, 0x04};
    for (int line = 0; line < 2000; line++)
        text.insert(text.end(), {0x23, 0x41, 0x23, 0x42, 0x1F, 0x0A});
    text.insert(text.end(), {0x1F, 0x05, 0x1F, 0x03});
    Dumped whole = dump_text(text, 0, 1, DICTBAKE_LIMITS);
    for (int workers : {2, 4})
        expect_same(dump_text(text, 64, workers, DICTBAKE_LIMITS), whole, "narrow text");
}

TEST(TextInChunks, WithoutThreadsTheChunksAreDumpedInTurn)
{
    Bytes text = random_text(7, 4000);
    Dumped whole = dump_text(text, 0, 1, SMALL_LIMITS);
    platform_set_threads_allowed(false);
    Dumped in_turn = dump_text(text, 100, 3, SMALL_LIMITS);
    platform_set_threads_allowed(true);
    expect_same(in_turn, whole, "without threads");
}

// The workers of a pass stay for the next run: after a failed one too.
TEST(TextInChunks, AReadThatFailsFailsTheRunAndTheNextRunGoesOn)
{
    Bytes text = random_text(8, 20000);
    Dumped whole = dump_text(text, 0, 1, DICTBAKE_LIMITS);
    for (int workers : {1, 3}) {
        PiecePass pass;
        piece_pass_start(&pass, workers);
        for (unsigned long long fail_at : {TEXT_START + 10, TEXT_START + text.size() / 2,
                                           TEXT_START + text.size() - 2}) {
            EXPECT_EQ(dump_text(text, 512, workers, DICTBAKE_LIMITS, fail_at, &pass).status, -1)
                << fail_at << ", " << workers << " workers";
            expect_same(dump_text(text, 512, workers, DICTBAKE_LIMITS, ~0ull, &pass), whole,
                        "after the failed run");
        }
        piece_pass_end(&pass);
    }
}

}  // namespace
