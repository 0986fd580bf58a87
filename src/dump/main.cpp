// dictbake-dump: writes the dump files that dictbake reads from one
// subbook of an EB/EPWING book.
//
//   dictbake-dump [-s N] BOOK OUTDIR    subbook N (1 by default) into OUTDIR
//   dictbake-dump --all BOOK OUTDIR     subbook N into OUTDIR/N, every one
//   dictbake-dump -l BOOK               the subbooks: number, directory, title
//
// OUTDIR receives honmon.txt (the body), the index and heading dumps of
// the three word indexes the book has (fk*, fh*, fa*: kana, written form,
// Latin letters), zgaiji.txt and hgaiji.txt from the 16-dot fonts, and a
// starter dictbake.ini unless one is there. Dumps of an index or font the
// book lacks are not written, and an old one of that name is removed, so
// dictbake never mixes two books. What the dumps cannot carry is named in
// left-in-book.txt and the summary; the menu and copyright texts and the
// figures and sounds are kept beside the dumps (menu.txt, copyright.txt,
// media/). Nothing is written outside OUTDIR.
//
// Each part of the book is read once, in page order. Progress goes to
// standard error, the closing summary to standard output. Exit status 0
// when everything was dumped, 1 when the book or OUTDIR failed or a page
// was damaged (reported with its number; the dump goes on without it), 2
// for a usage error.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dictbake.h"
#include "dump/body_pass.h"
#include "dump/book.h"
#include "dump/book_place.h"
#include "dump/dump_output.h"
#include "dump/piece_pass.h"
#include "dump/gaiji_dump.h"
#include "dump/index_pages.h"
#include "dump/index_pass.h"
#include "dump/left_in_book.h"
#include "dump/starter_ini.h"
#include "dump/text_file.h"
#include "dump/text_stream.h"
#include "gaiji/gaiji.h"
#include "platform/platform.h"
#include "sjis/jis.h"

namespace {

enum {
    EXIT_USAGE = 2,
    PATH_SIZE = 4096,
    SAY_SIZE = 4 * PATH_SIZE,  // a message with two paths
    DUMP_WORKERS = 8,
    LANE_RING = 4,  // an item of an index dump makes about 170 KB
};

const char USAGE[] =
    "usage: dictbake-dump [-s N] BOOK OUTDIR\n"
    "       dictbake-dump --all BOOK OUTDIR\n"
    "       dictbake-dump -l BOOK\n"
    "       dictbake-dump --help | --version\n"
    "Writes the dump files of subbook N (1 by default) of the EB/EPWING book in\n"
    "directory BOOK (the one with its CATALOGS or CATALOG file) into OUTDIR, with a\n"
    "starter dictbake.ini, for dictbake to convert (dictbake OUTDIR with the Debian\n"
    "package). --all dumps every subbook, into OUTDIR/1, OUTDIR/2, ...; -l lists\n"
    "the subbooks of BOOK.\n"
    "The user guide, user-guide.md, lies beside the program in the archives and in\n"
    "/usr/share/doc/dictbake in the Debian package; see also dictbake-dump(1).\n";

// The dumps of one word index.
struct IndexFiles {
    const char* index_name;
    const char* title_name;
    const char* what;
};

const IndexFiles INDEX_FILES[WORD_INDEX_COUNT] = {
    {"fkindex.txt", "fktitle.txt", "kana index"},
    {"fhindex.txt", "fhtitle.txt", "written-form index"},
    {"faindex.txt", "fatitle.txt", "Latin-letter index"},
};

struct IndexCounts {
    bool present;
    long long records;
    long long headings;
    Places capped;  // headings cut at HEADING_MARKUP_LIMIT
};

// What became of dictbake.ini.
enum IniOutcome {
    INI_KEPT,        // a settings file was there
    INI_NOT_A_FILE,  // a link or something else that is no plain file
    INI_WRITTEN,     // the starter file
};

// What the lane of the index dumps (IndexLane) would have done on the
// console and in OUTDIR, for the main thread to do in its place, in order.
enum LaneStep {
    LANE_TEXT,    // text: for standard error
    LANE_PUT,     // text: a dump made under its own name, to take path's place
    LANE_REMOVE,  // text: an old dump of that name to remove
    LANE_REDO,    // index: a dump the lane could not make without libeb
    LANE_FAILED,  // a dump could not be written: the run stops here
};
struct LaneEvent {
    LaneStep step;
    std::string text;
    std::string path;
    bool written;  // LANE_PUT: every write reached the file
    int index;
};

// One run of the dumper: the book, where the dumps go and what they hold.
struct DumpRun {
    Book* book;
    const char* out_dir;
    DumpOutput* out;  // the one dump being written
    long long damaged;  // pages (or headings) that could not be dumped
    bool failed;        // a dump file could not be written
    long long body_lines;
    Places splits;         // of long body lines
    Places forced_splits;  // those inside a span
    PageRange text;
    std::vector<MediaRef>* media;  // the figures and sounds the texts refer to
    LeftInBook left;               // what the dumps cannot carry
    IndexCounts indexes[WORD_INDEX_COUNT];
    long long gaiji[2];  // wide, narrow; -1: no such font
    int gaiji_start[2];  // their first codes
    IniOutcome ini;
    bool all;  // every subbook is dumped, each into a directory of its own
    PiecePass* pass;  // the workers that make a dump in pieces
    int workers;     // of pass: 1 when the dumps are made in one piece
    TextFile text_file;  // when text_file_read: the text file, read at positions
    bool text_file_read;
    // In the lane of the index dumps: its console and what it did in OUTDIR
    // (NULL on the main thread, which does both itself).
    std::vector<LaneEvent>* lane;
    // On the main thread, while the lane runs: its thread. The lane's
    // workers read the text file at offsets of their own, which on Windows
    // moves the file's position: libeb does not read the text file then.
    PlatformWorker* lane_thread;
    char message[MESSAGE_SIZE];
    char path[PATH_SIZE];
    char temp[PATH_SIZE];  // the dump being written, until it takes its name
};

// A message formatted into text (SAY_SIZE bytes): its length, cut to
// fit, or -1.
long format_message(char* text, const char* format, va_list args)
{
    int length = vsnprintf(text, SAY_SIZE, format, args);
    return length < 0 ? -1 : (long)std::min((size_t)length, (size_t)SAY_SIZE - 1);
}

// A message to stream (stdout or stderr), formatted here and written by
// the platform layer, so that the paths in it show on a Windows console
// as they are named.
__attribute__((format(printf, 2, 3))) void say(FILE* stream, const char* format, ...)
{
    char text[SAY_SIZE];
    va_list args;
    va_start(args, format);
    long length = format_message(text, format, args);
    va_end(args);
    if (length >= 0)
        platform_write_message(stream, text, (size_t)length);
}

// Waits until the lane, if one runs, is done: then libeb may read the
// text file.
void wait_for_lane(DumpRun* run)
{
    if (run->lane_thread != NULL)
        platform_worker_wait(run->lane_thread);
    run->lane_thread = NULL;
}

// A message to standard error, or to the lane's log.
__attribute__((format(printf, 2, 3))) void tell(DumpRun* run, const char* format, ...)
{
    char text[SAY_SIZE];
    va_list args;
    va_start(args, format);
    long length = format_message(text, format, args);
    va_end(args);
    if (length < 0)
        return;
    size_t size = (size_t)length;
    if (run->lane == NULL) {
        platform_write_message(stderr, text, size);
        return;
    }
    if (run->lane->empty() || run->lane->back().step != LANE_TEXT)
        run->lane->push_back(LaneEvent{LANE_TEXT, "", "", false, 0});
    run->lane->back().text.append(text, size);
}

void usage_error(const char* what)
{
    if (what != NULL)
        say(stderr, "dictbake-dump: %s\n", what);
    fputs(USAGE, stderr);
    exit(EXIT_USAGE);
}

const char* out_path(DumpRun* run, const char* name)
{
    if (platform_join_path(run->out_dir, name, run->path, sizeof run->path) != 0)
        run->path[0] = '\0';  // opens nothing; reported where it is used
    return run->path;
}

// Starts the dump file name in run->out; -1 (reported) when it cannot be
// created. The file is made new under a name of its own and takes its
// place at end_dump, so a link that stands under the name in OUTDIR is
// replaced, never written through.
int begin_dump(DumpRun* run, const char* name)
{
    // The dumps have LF line ends on every system (no text translation),
    // so that the Windows and the Linux dumper write the same files.
    FILE* file = platform_create_replacement(out_path(run, name), false, run->temp,
                                             sizeof run->temp);
    if (file == NULL) {
        tell(run, "dictbake-dump: cannot write %s: %s\n", run->path, strerror(errno));
        run->failed = true;
        return -1;
    }
    dump_output_start(run->out, file);
    return 0;
}

// Puts the dump made under its own name in place, or removes it when a
// write failed: 0, or -1 (reported).
int put_dump(DumpRun* run, const char* temp, const char* path, bool written)
{
    if (platform_put_replacement(temp, path, written) != 0) {
        say(stderr, "dictbake-dump: writing %s failed\n", path);
        run->failed = true;
        return -1;
    }
    return 0;
}

int end_dump(DumpRun* run, const char* name)
{
    bool written = dump_output_finish(run->out) == 0;
    if (run->lane != NULL) {
        // Put in place, or found failed, by the main thread in its turn.
        run->lane->push_back(LaneEvent{LANE_PUT, run->temp, out_path(run, name), written, 0});
        run->failed = !written;
        return written ? 0 : -1;
    }
    return put_dump(run, run->temp, out_path(run, name), written);
}

// Drops the dump name begun: the name keeps what it held.
void discard_dump(DumpRun* run, const char* name)
{
    dump_output_finish(run->out);
    platform_put_replacement(run->temp, out_path(run, name), false);
}

// Removes a dump left from an earlier run when this subbook has no such
// part (a link of that name too: the link, not what it points to).
void remove_old_dump(DumpRun* run, const char* name)
{
    if (run->lane != NULL) {
        run->lane->push_back(LaneEvent{LANE_REMOVE, name, "", false, 0});
        return;
    }
    if (platform_name_taken(out_path(run, name)))
        platform_remove_file(run->path);
}

void report_damage(DumpRun* run, const char* name, unsigned long long page, const char* what)
{
    if (run->lane == NULL)
        platform_progress_end();
    tell(run, "\ndictbake-dump: %s: page %llu is damaged: %s\n", name, page, what);
    run->damaged++;
}

void progress_begin(DumpRun* run, const char* name, const char* what, PageRange pages)
{
    tell(run, "%s: %s, pages %llu-%llu ...", name, what, pages.first, pages.last);
}

void progress_done(DumpRun* run)
{
    if (run->lane != NULL) {
        tell(run, " done\n");
        return;
    }
    platform_progress_end();
    fputs(" done\n", stderr);
}

// The text being dumped, for the callbacks of its job.
struct TextInDump {
    DumpRun* run;
    const char* name;
    TextCounts* result;
    TextDumpJob* job;
};

static_assert((int)SOURCE_MESSAGE_SIZE >= (int)MESSAGE_SIZE, "a source message holds the library's");

long read_book(void* arg, unsigned long long pos, unsigned char* bytes, size_t length,
               char* message)
{
    return book_read(((DumpRun*)arg)->book, pos, bytes, length, message);
}

long read_text_file(void* arg, unsigned long long pos, unsigned char* bytes, size_t length,
                    char* message)
{
    long got = text_file_read((TextFileReader*)arg, pos, bytes, length);
    if (got < 0)
        snprintf(message, SOURCE_MESSAGE_SIZE, "cannot read the text file");
    return got;
}

// The sources of the workers of a pass: a reader of the text file each.
struct FileSources {
    TextFile file;
    TextFileReader* readers[PIECE_PASS_WORKERS_MAX];
    TextSource sources[PIECE_PASS_WORKERS_MAX];
    int count;
};

// Opens count sources when the text file can be read at positions: 0, or
// -1 (nothing left open).
int open_file_sources(DumpRun* run, FileSources* sources, int count)
{
    sources->count = 0;
    if (!run->text_file_read)
        return -1;
    sources->file = run->text_file;
    for (int w = 0; w < count; w++) {
        sources->readers[w] = text_file_reader_open(&sources->file);
        if (sources->readers[w] == NULL) {
            while (w-- > 0)
                text_file_reader_close(sources->readers[w]);
            return -1;
        }
        sources->sources[w] = TextSource{read_text_file, sources->readers[w]};
    }
    sources->count = count;
    return 0;
}

void close_file_sources(FileSources* sources)
{
    for (int w = 0; w < sources->count; w++)
        text_file_reader_close(sources->readers[w]);
    sources->count = 0;
}

void text_damage(void* arg, unsigned long long page, const char* what)
{
    TextInDump* text = (TextInDump*)arg;
    report_damage(text->run, text->name, page, what);
}

void text_progress(void* arg, unsigned long long done, unsigned long long total)
{
    (void)arg;
    platform_progress_update((long long)done, (long long)total);
}

// The counts and media of a part of the text, in text order.
void text_part_done(void* arg, long long item)
{
    TextInDump* text = (TextInDump*)arg;
    add_text_part(text->result, text->run->media, &text->job->parts[item]);
    const TextDumpJob* job = text->job;
    if (!job->takes_damage)
        platform_progress_update(item + 1, job->chunks);
}

// The text of the job by the workers of pass, each reading the text file
// with one of sources. 0, or -1 when a read of it failed (the dump then
// holds some of the text).
int dump_text_in_chunks(DumpRun* run, TextInDump* text, const FileSources* sources,
                        PiecePass* pass)
{
    TextWorker workers[PIECE_PASS_WORKERS_MAX];
    void* states[PIECE_PASS_WORKERS_MAX];
    int ready = 0;
    for (; ready < sources->count; ready++) {
        if (text_worker_start(&workers[ready], text->job, sources->sources[ready]) != 0)
            break;
        states[ready] = &workers[ready];
    }
    int status = ready == sources->count ? piece_pass_run(pass, text->job->chunks,
                                                         text_dump_chunk, states, run->out,
                                                         text_part_done, text)
                                         : -1;
    for (int w = 0; w < ready; w++)
        text_worker_end(&workers[w]);
    return status;
}

// The text through the library on this thread, as through a damaged
// book: pages that cannot be read are reported and left out.
void dump_text_through_book(DumpRun* run, TextInDump* text)
{
    wait_for_lane(run);
    TextDumpJob* job = text->job;
    job->takes_damage = true;
    job->report_damage = text_damage;
    job->progress = text_progress;
    job->arg = text;
    TextWorker worker;
    TextSource source = {read_book, run};
    if (text_worker_start(&worker, job, source) != 0) {
        say(stderr, "dictbake-dump: out of memory\n");
        run->failed = true;
        return;
    }
    void* state = &worker;
    PiecePass in_line;
    piece_pass_start(&in_line, 1);
    piece_pass_run(&in_line, job->chunks, text_dump_chunk, &state, run->out, text_part_done, text);
    text_worker_end(&worker);
}

// A text of the book (the body, the menu, the copyright text) into the
// dump name (see body_pass.h): by the workers in chunks where the text
// file can be read at positions, else, or when such a read fails, in one
// piece through the library. The figures and sounds it refers to are
// noted in run->media.
void dump_text(DumpRun* run, const char* name, const char* what, PageRange pages,
               TextCounts* result)
{
    unsigned long long start = (pages.first - 1) * BOOK_PAGE_SIZE;
    unsigned long long end = pages.last * BOOK_PAGE_SIZE;
    // By the text file where it can be read at positions: in chunks from
    // two processors on, else in one piece.
    FileSources sources;
    bool in_chunks = run->workers > 1 && end - start > BODY_CHUNK_SIZE;
    bool by_file = open_file_sources(run, &sources, in_chunks ? run->workers : 1) == 0;
    in_chunks = in_chunks && by_file;
    TextDumpJob job;
    int status = text_job_start(&job, start, end, in_chunks ? BODY_CHUNK_SIZE : 0);
    if (status != 0) {
        say(stderr, "dictbake-dump: out of memory\n");
        run->failed = true;
    }
    if (status != 0 || begin_dump(run, name) != 0) {
        if (by_file)
            close_file_sources(&sources);
        text_job_end(&job);
        return;
    }
    progress_begin(run, name, what, pages);
    TextInDump text = {run, name, result, &job};
    size_t media_before = run->media->size();
    if (by_file) {
        PiecePass in_line;
        piece_pass_start(&in_line, 1);
        status = dump_text_in_chunks(run, &text, &sources, in_chunks ? run->pass : &in_line);
        close_file_sources(&sources);
    }
    if (by_file && status != 0) {
        // Made again from the start, through the library.
        *result = TextCounts{};
        run->media->resize(media_before);
        discard_dump(run, name);
        text_job_end(&job);
        if (text_job_start(&job, start, end, 0) != 0) {
            say(stderr, "dictbake-dump: out of memory\n");
            run->failed = true;
            return;
        }
        if (begin_dump(run, name) != 0) {
            text_job_end(&job);
            return;
        }
        by_file = false;
    }
    if (!by_file)
        dump_text_through_book(run, &text);
    sort_media(run->media);
    text_job_end(&job);
    progress_done(run);
    end_dump(run, name);
}

void dump_body(DumpRun* run)
{
    run->text = book_text_pages(run->book);
    if (run->text.first == 0) {
        say(stderr, "dictbake-dump: the subbook has no body text\n");
        run->damaged++;
        return;
    }
    TextCounts result = {};
    dump_text(run, "honmon.txt", "body", run->text, &result);
    run->body_lines = result.lines;
    run->splits = result.splits;
    run->forced_splits = result.forced;
}

// The menu and the copyright text, each into a file of its own in the
// format of the body dump; dictbake does not read them.
void dump_side_texts(DumpRun* run)
{
    static const struct {
        BookPart part;
        const char* name;
        const char* what;
    } SIDE_TEXTS[] = {{PART_MENU, "menu.txt", "menu"}, {PART_COPYRIGHT, "copyright.txt", "copyright"}};
    for (const auto& side : SIDE_TEXTS) {
        PageRange pages = book_part_pages(run->book, side.part);
        if (pages.first == 0) {
            remove_old_dump(run, side.name);
            continue;
        }
        TextCounts result = {};
        dump_text(run, side.name, side.what, pages, &result);
        if (run->failed)
            return;
        note_left(&run->left, side.what, 1, "text", "texts", "kept as %s", side.name);
    }
}

// The records of an index the dumps have no format for, counted from its
// leaf pages as the word indexes are dumped (a damaged page counts the
// records before its fault).
long long count_index_records(DumpRun* run, PageRange pages, unsigned char* buffer)
{
    long long records = 0;
    std::vector<unsigned long long> headings;
    dump_output_start(run->out, NULL);  // the lines are counted and dropped
    for (unsigned long long page = pages.first; page != 0 && page <= pages.last; page++) {
        if (book_read(run->book, (page - 1) * BOOK_PAGE_SIZE, buffer, BOOK_PAGE_SIZE,
                      run->message) != BOOK_PAGE_SIZE)
            break;
        IndexPageResult result;
        dump_index_page(buffer, page, pages.first, pages.last, run->out, &headings, &result);
        records += result.records;
        headings.clear();
    }
    dump_output_finish(run->out);
    return records;
}

// The search methods without a dump format, with their records.
void count_other_searches(DumpRun* run, unsigned char* buffer)
{
    static const struct {
        BookPart part;
        const char* name;
    } SEARCHES[] = {
        {PART_ENDWORD_KANA, "end-word, kana"},
        {PART_ENDWORD_ASIS, "end-word, written form"},
        {PART_ENDWORD_ALPHABET, "end-word, Latin letters"},
        {PART_KEYWORD, "keyword search"},
        {PART_CROSS, "cross search"},
    };
    for (const auto& search : SEARCHES)
        note_left(&run->left, search.name,
                  count_index_records(run, book_part_pages(run->book, search.part), buffer),
                  "record", "records", "a search without a dump format");
    long long multi = 0;
    for (int m = 0; m < book_multi_count(run->book); m++)
        for (int e = 0; e < book_multi_entries(run->book, m); e++)
            multi += count_index_records(run, book_multi_entry_pages(run->book, m, e), buffer);
    note_left(&run->left, "multi search", multi, "record", "records",
              "a search without a dump format, in %d parts", book_multi_count(run->book));
}

// The file extension of media data by its first bytes.
const char* media_extension(const unsigned char* bytes, long length)
{
    if (length >= 4 && memcmp(bytes, "RIFF", 4) == 0)
        return "wav";
    if (length >= 4 && memcmp(bytes, "MThd", 4) == 0)
        return "mid";
    if (length >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return "bmp";
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
        return "jpg";
    return "bin";
}

// A directory of the dumper's own inside OUTDIR (media/, or a subbook's
// of --all), made when missing: a link of that name is replaced, never
// followed. 0, or -1 reported.
int prepare_own_dir(const char* dir)
{
    if (platform_name_taken(dir) && !platform_is_plain_dir(dir)
        && (platform_is_plain_file(dir) || platform_remove_file(dir) != 0)) {
        say(stderr, "dictbake-dump: %s is not a directory\n", dir);
        return -1;
    }
    if (platform_ensure_dir(dir) != 0) {
        say(stderr, "dictbake-dump: cannot create the directory %s: %s\n", dir, strerror(errno));
        return -1;
    }
    return 0;
}

// One figure or sound into media/KIND-PAGE-OFFSET.EXT, the bytes as libeb
// gives them; one that cannot be read is reported as damaged.
void dump_one_media(DumpRun* run, const MediaRef* media, unsigned char* buffer, size_t size)
{
    char position[40];
    format_page_offset(media->page, media->offset, position);
    const char* kind = media->kind == MEDIA_SOUND ? "sound" : "figure";
    long got = book_start_media(run->book, media, run->message) == 0
                   ? book_read_media(run->book, buffer, size, run->message)
                   : -1;
    if (got <= 0) {
        say(stderr, "dictbake-dump: the %s at %s (first at ", kind, position);
        format_position(media->first_use, position);
        say(stderr, "%s in the text) cannot be read: %s\n", position,
            got < 0 ? run->message : "it holds no data");
        run->damaged++;
        return;
    }
    char name[96];
    snprintf(name, sizeof name, "media/%s-%lx-%lx.%s", kind, media->page, media->offset,
             media_extension(buffer, got));
    if (begin_dump(run, name) != 0)
        return;
    while (got > 0) {
        dump_put(run->out, (const char*)buffer, (size_t)got);
        got = book_read_media(run->book, buffer, size, run->message);
    }
    if (got < 0) {
        say(stderr, "dictbake-dump: %s: reading the %s failed: %s\n", name, kind, run->message);
        run->damaged++;
    }
    end_dump(run, name);
}

// Every figure and sound the texts refer to, a file each in media/.
void dump_media(DumpRun* run, unsigned char* buffer, size_t size)
{
    long long figures = 0, sounds = 0, movies = 0;
    for (const MediaRef& media : *run->media) {
        figures += media.kind == MEDIA_MONO || media.kind == MEDIA_COLOR;
        sounds += media.kind == MEDIA_SOUND;
        movies += media.kind == MEDIA_MOVIE;
    }
    if (figures + sounds > 0 && prepare_own_dir(out_path(run, "media")) != 0) {
        run->failed = true;
        return;
    }
    for (const MediaRef& media : *run->media) {
        if (media.kind != MEDIA_MOVIE && !run->failed)
            dump_one_media(run, &media, buffer, size);
    }
    note_left(&run->left, "figures", figures, "figure", "figures", "kept in media/, a file each");
    note_left(&run->left, "sounds", sounds, "sound", "sounds", "kept in media/, a file each");
    note_left(&run->left, "movies", movies, "movie", "movies", "in files of their own in the book");
}

// An index or heading dump being made, for the callbacks of its pass.
struct IndexInDump {
    DumpRun* run;
    const char* name;
    IndexDumpJob* job;
    IndexCounts* counts;
    std::vector<unsigned long long>* headings;  // of the index dump
    std::vector<DumpDamage> damage;  // found, not yet reported
    bool with_progress;
};

void index_part_done(void* arg, long long item)
{
    IndexInDump* dump = (IndexInDump*)arg;
    const IndexPart* part = &dump->job->parts[item];
    dump->counts->records += part->records;
    dump->counts->headings += part->heading_lines;
    add_places(&dump->counts->capped, &part->capped);
    if (dump->headings != NULL)
        dump->headings->insert(dump->headings->end(), part->headings.begin(), part->headings.end());
    dump->damage.insert(dump->damage.end(), part->damage.begin(), part->damage.end());
    if (dump->job->takes_damage) {
        for (const DumpDamage& damage : dump->damage)
            report_damage(dump->run, dump->name, damage.page, damage.what);
        dump->damage.clear();
    }
    if (dump->with_progress && dump->run->lane == NULL)
        platform_progress_update(item + 1, dump->job->items);
}

enum { LEFT_TO_LIBEB = 1 };

// Makes the dump name (begun) by the job's pass with producer: by the
// workers, each reading the text file, where it can be read at positions;
// else, or when such a read failed (then the dump is made again), on this
// thread through the library, taking damage. What the items found is
// reported in their order. 0; -1 when the dump could not be begun again;
// LEFT_TO_LIBEB in the lane, where the library cannot be called (the dump
// begun is dropped then).
int run_index_pass(DumpRun* run, IndexInDump* dump, PieceProduce produce)
{
    IndexDumpJob* job = dump->job;
    IndexCounts counts_before = *dump->counts;
    size_t headings_before = dump->headings != NULL ? dump->headings->size() : 0;
    FileSources sources;
    bool threaded = run->workers > 1 && job->items > 1;
    if (open_file_sources(run, &sources, threaded ? run->workers : 1) == 0) {
        IndexWorker workers[PIECE_PASS_WORKERS_MAX];
        void* states[PIECE_PASS_WORKERS_MAX];
        int ready = 0;
        for (; ready < sources.count; ready++) {
            if (index_worker_start(&workers[ready], job, sources.sources[ready]) != 0)
                break;
            states[ready] = &workers[ready];
        }
        PiecePass in_line;
        piece_pass_start(&in_line, 1);
        int status = ready == sources.count
                         ? piece_pass_run(threaded ? run->pass : &in_line, job->items, produce,
                                          states, run->out, index_part_done, dump)
                         : -1;
        for (int w = 0; w < ready; w++)
            index_worker_end(&workers[w]);
        close_file_sources(&sources);
        if (status == 0) {
            for (const DumpDamage& damage : dump->damage)
                report_damage(run, dump->name, damage.page, damage.what);
            return 0;
        }
        // Made again from the start, through the library.
        *dump->counts = counts_before;
        if (dump->headings != NULL)
            dump->headings->resize(headings_before);
        dump->damage.clear();
        discard_dump(run, dump->name);
        if (run->lane != NULL)
            return LEFT_TO_LIBEB;
        if (begin_dump(run, dump->name) != 0)
            return -1;
    } else if (run->lane != NULL) {
        discard_dump(run, dump->name);
        return LEFT_TO_LIBEB;
    }
    wait_for_lane(run);
    job->takes_damage = true;
    IndexWorker worker;
    if (index_worker_start(&worker, job, TextSource{read_book, run}) != 0) {
        say(stderr, "dictbake-dump: out of memory\n");
        run->failed = true;
        discard_dump(run, dump->name);
        return -1;
    }
    void* state = &worker;
    PiecePass in_line;
    piece_pass_start(&in_line, 1);
    piece_pass_run(&in_line, job->items, produce, &state, run->out, index_part_done, dump);
    index_worker_end(&worker);
    return 0;
}

// The heading dump of an index: every heading its records name, once, in
// book order (the reader takes the first heading as its base). 0, or
// LEFT_TO_LIBEB (see run_index_pass).
int dump_headings(DumpRun* run, const IndexFiles* files, std::vector<unsigned long long>* headings,
                  IndexCounts* counts)
{
    sort_positions(headings);
    IndexDumpJob job;
    if (index_job_start(&job, 0, 0, headings) != 0) {
        tell(run, "dictbake-dump: out of memory\n");
        run->failed = true;
        return 0;
    }
    int status = 0;
    if (begin_dump(run, files->title_name) == 0) {
        IndexInDump dump = {run, files->title_name, &job, counts, NULL, {}, false};
        status = run_index_pass(run, &dump, index_dump_headings);
        if (status == 0)
            end_dump(run, files->title_name);
    }
    index_job_end(&job);
    return status == LEFT_TO_LIBEB ? status : 0;
}

// One word index, the pages given: every page in page order into the
// index dump, then the headings its records name into the heading dump.
// 0, or LEFT_TO_LIBEB (see run_index_pass).
int dump_index_pages(DumpRun* run, WordIndex index, PageRange pages)
{
    const IndexFiles* files = &INDEX_FILES[index];
    IndexCounts* counts = &run->indexes[index];
    if (pages.first == 0) {
        remove_old_dump(run, files->index_name);
        remove_old_dump(run, files->title_name);
        return 0;
    }
    counts->present = true;
    IndexDumpJob job;
    if (index_job_start(&job, pages.first, pages.last, NULL) != 0) {
        tell(run, "dictbake-dump: out of memory\n");
        run->failed = true;
        return 0;
    }
    if (begin_dump(run, files->index_name) != 0) {
        index_job_end(&job);
        return 0;
    }
    std::vector<unsigned long long> headings;
    progress_begin(run, files->index_name, files->what, pages);
    IndexInDump dump = {run, files->index_name, &job, counts, &headings, {}, true};
    int status = run_index_pass(run, &dump, index_dump_pages);
    index_job_end(&job);
    if (status != 0)
        return status == LEFT_TO_LIBEB ? status : 0;
    progress_done(run);
    if (end_dump(run, files->index_name) != 0)
        return 0;
    return dump_headings(run, files, &headings, counts);
}

void dump_index(DumpRun* run, WordIndex index)
{
    dump_index_pages(run, index, book_index_pages(run->book, index));
}

// The lane of the index dumps: a thread of its own that makes the index
// and heading dumps while the main thread dumps the body, with a pass of
// workers of its own reading the text file at positions. It calls no
// libeb (the main thread may): the pages of the indexes and the text file
// are looked up before it starts, and an index whose text file could not
// be read so is left to the main thread, to dump through the library in
// its turn. What it would say and do in OUTDIR it notes in its events,
// which the main thread replays after the body: the console in its order,
// each dump put in place at its end (or dropped after a failure).
struct IndexLane {
    DumpRun run;  // the lane's copy of the subbook's run
    DumpOutput out;
    std::vector<LaneEvent> events;
    PageRange pages[WORD_INDEX_COUNT];
};

void run_lane(void* arg)
{
    IndexLane* lane = (IndexLane*)arg;
    DumpRun* run = &lane->run;
    for (int i = 0; i < WORD_INDEX_COUNT && !run->failed; i++) {
        size_t events = lane->events.size();
        long long damaged = run->damaged;
        if (dump_index_pages(run, (WordIndex)i, lane->pages[i]) != LEFT_TO_LIBEB)
            continue;
        for (size_t e = events; e < lane->events.size(); e++)
            if (lane->events[e].step == LANE_PUT)
                platform_remove_file(lane->events[e].text.c_str());
        lane->events.resize(events);
        run->damaged = damaged;
        run->indexes[i] = IndexCounts{};
        lane->events.push_back(LaneEvent{LANE_REDO, "", "", false, i});
    }
    if (run->failed)
        lane->events.push_back(LaneEvent{LANE_FAILED, "", "", false, 0});
}

// Starts the lane for the run's indexes.
void start_lane(DumpRun* run, IndexLane* lane, PiecePass* pass, PlatformWorker* thread)
{
    lane->run = *run;
    lane->run.out = &lane->out;
    lane->run.pass = pass;
    lane->run.workers = pass->worker_count;
    lane->run.damaged = 0;
    lane->run.lane = &lane->events;
    lane->events.clear();
    for (int i = 0; i < WORD_INDEX_COUNT; i++)
        lane->pages[i] = book_index_pages(run->book, (WordIndex)i);
    platform_worker_run(thread);
}

// What the lane did, in its order, after the body: stops at the first
// failure of the run, dropping the dumps made after it.
void replay_lane(DumpRun* run, IndexLane* lane)
{
    for (const LaneEvent& event : lane->events) {
        if (run->failed) {
            if (event.step == LANE_PUT)
                platform_remove_file(event.text.c_str());
            continue;
        }
        switch (event.step) {
        case LANE_TEXT:
            platform_write_message(stderr, event.text.data(), event.text.size());
            break;
        case LANE_PUT:
            put_dump(run, event.text.c_str(), event.path.c_str(), event.written);
            break;
        case LANE_REMOVE:
            remove_old_dump(run, event.text.c_str());
            break;
        case LANE_REDO:
            lane->run.indexes[event.index] = IndexCounts{};
            dump_index(run, (WordIndex)event.index);
            lane->run.indexes[event.index] = run->indexes[event.index];
            break;
        case LANE_FAILED:
            run->failed = true;
            break;
        }
    }
    for (int i = 0; i < WORD_INDEX_COUNT; i++)
        run->indexes[i] = lane->run.indexes[i];
    run->damaged += lane->run.damaged;
}

// One 16-dot font into its gaiji dump, every code from its first to its
// last.
void dump_font(DumpRun* run, bool wide)
{
    const char* name = wide ? "zgaiji.txt" : "hgaiji.txt";
    long long* count = &run->gaiji[wide ? 0 : 1];
    int first = 0, last = 0;
    if (book_font_codes(run->book, wide, &first, &last) != 0) {
        *count = -1;
        remove_old_dump(run, name);
        return;
    }
    run->gaiji_start[wide ? 0 : 1] = first;
    if (begin_dump(run, name) != 0)
        return;
    int width = wide ? 16 : 8, height = 16;
    dump_gaiji_start(run->out, width, height, first);
    int code = first;
    for (;;) {
        unsigned char bitmap[32];
        if (book_font_bitmap(run->book, wide, code, bitmap, run->message) != 0) {
            say(stderr, "dictbake-dump: %s: gaiji %04X is damaged: %s\n", name, code,
                run->message);
            run->damaged++;
            memset(bitmap, 0, sizeof bitmap);  // keeps the numbering of the rest
        }
        dump_gaiji_character(run->out, code, bitmap, width, height);
        (*count)++;
        int next = 0;
        if (code >= last || book_next_font_code(run->book, wide, code, &next) != 0 || next > last)
            break;
        code = next;
    }
    dump_gaiji_end(run->out);
    end_dump(run, name);
}

// The starter dictbake.ini, only where nothing stands under that name: a
// settings file, a link (even one that points nowhere) or anything else
// there is left alone.
// The numbering dictbake gives the gaiji of the font dumps just written,
// read by the body conversion that measures long lines.
void number_gaiji_like_dictbake(const DumpRun* run)
{
    GaijiNumbering* n = &g_run.gaiji;
    number_gaiji_sets(n, run->gaiji[0] > 0 ? (int32_t)run->gaiji[0] : 0);
    if (run->gaiji[0] >= 0) {
        n->full_dump_start_row = run->gaiji_start[0] >> 8;
        n->full_dump_start_cell = run->gaiji_start[0] & 0xFF;
    }
    if (run->gaiji[1] >= 0) {
        n->half_dump_start_row = run->gaiji_start[1] >> 8;
        n->half_dump_start_cell = run->gaiji_start[1] & 0xFF;
    }
}

void write_settings(DumpRun* run, int subbook)
{
    const char* path = out_path(run, "dictbake.ini");
    if (platform_name_taken(path)) {
        run->ini = platform_is_plain_file(path) ? INI_KEPT : INI_NOT_A_FILE;
        return;
    }
    char title[TITLE_SIZE], directory[DIRECTORY_SIZE];
    if (book_subbook_names(run->book, subbook, title, directory, run->message) != 0) {
        title[0] = '\0';
        directory[0] = '\0';
    }
    char book_title[TITLE_SIZE], book_dir[BOOK_DIR_MAX + 1];
    make_book_title(title, book_title, sizeof book_title);
    make_book_dir(directory, book_dir);
    // Made new under its own name: one that appears meanwhile is kept.
    FILE* file = platform_create_new(out_path(run, "dictbake.ini"), true);
    if (file == NULL) {
        if (errno == EEXIST) {
            run->ini = INI_NOT_A_FILE;
            return;
        }
        say(stderr, "dictbake-dump: cannot write %s: %s\n", run->path, strerror(errno));
        run->failed = true;
        return;
    }
    dump_output_start(run->out, file);
    write_starter_ini(run->out, book_title, book_dir);
    if (dump_output_finish(run->out) != 0) {
        say(stderr, "dictbake-dump: writing %s failed\n", run->path);
        platform_remove_file(run->path);
        run->failed = true;
        return;
    }
    run->ini = INI_WRITTEN;
}

// OUTDIR, made when missing (one level). 0, or -1 reported.
int prepare_out_dir(const char* dir)
{
    int status = platform_ensure_dir(dir);
    if (status == 1)
        say(stderr, "dictbake-dump: %s is not a directory\n", dir);
    else if (status < 0)
        say(stderr, "dictbake-dump: cannot create the directory %s: %s\n", dir,
            strerror(errno));
    return status == 0 ? 0 : -1;
}

// A summary line of places, when there are any: "  NAME  3 WHAT: [2:1a] ...".
void print_places(const char* name, const Places* places, const char* one, const char* more)
{
    if (places->count == 0)
        return;
    char text[PLACES_TEXT_SIZE];
    format_places(places, text);
    say(stdout, "  %-24s %lld %s: %s\n", name, places->count, places->count == 1 ? one : more,
        text);
}

// Fonts other than 16 dots and the other subbooks; then the record of
// everything the dumps leave in the book.
void write_left_in_book_record(DumpRun* run, int subbook)
{
    int heights[3];
    int fonts = book_other_font_heights(run->book, heights);
    char sizes[32] = "";
    for (int i = 0; i < fonts; i++)
        snprintf(sizes + strlen(sizes), sizeof sizes - strlen(sizes), "%s%d-dot", i > 0 ? ", " : "",
                 heights[i]);
    note_left(&run->left, "fonts", fonts, "font", "fonts", "%s (the dumps hold the 16-dot ones)",
              sizes);
    note_left(&run->left, "other subbooks", book_subbook_count(run->book) - 1, "subbook",
              "subbooks", run->all ? "dumped beside this one (--all)" : "dictbake-dump -s N, or --all");
    if (begin_dump(run, LEFT_IN_BOOK_FILE) != 0)
        return;
    write_left_in_book(run->out, &run->left, subbook);
    end_dump(run, LEFT_IN_BOOK_FILE);
}

void print_summary(const DumpRun* run, int subbook, const char* book_path, double seconds)
{
    say(stdout, "Subbook %d of %s dumped into %s in %.1f s:\n", subbook, book_path,
        run->out_dir, seconds);
    say(stdout, "  %-24s %lld body lines, pages %llu-%llu\n", "honmon.txt", run->body_lines,
        run->text.first, run->text.last);
    print_places("honmon.txt", &run->splits, "split of a long line", "splits of long lines");
    print_places("honmon.txt", &run->forced_splits,
                 "split inside a link or other span: no place outside one fitted",
                 "splits inside a link or other span: no place outside one fitted");
    for (int i = 0; i < WORD_INDEX_COUNT; i++) {
        const IndexCounts* counts = &run->indexes[i];
        char names[32];
        snprintf(names, sizeof names, "%s %s", INDEX_FILES[i].index_name,
                 INDEX_FILES[i].title_name);
        if (counts->present) {
            say(stdout, "  %-24s %lld records, %lld headings\n", names, counts->records,
                counts->headings);
            char one[48], more[48];
            snprintf(one, sizeof one, "heading cut at %d bytes", HEADING_MARKUP_LIMIT);
            snprintf(more, sizeof more, "headings cut at %d bytes", HEADING_MARKUP_LIMIT);
            print_places(INDEX_FILES[i].title_name, &counts->capped, one, more);
        } else
            say(stdout, "  %-24s none: the subbook has no %s\n", names, INDEX_FILES[i].what);
    }
    for (int i = 0; i < 2; i++) {
        const char* name = i == 0 ? "zgaiji.txt" : "hgaiji.txt";
        if (run->gaiji[i] >= 0)
            say(stdout, "  %-24s %lld gaiji\n", name, run->gaiji[i]);
        else
            say(stdout, "  %-24s none: the subbook has no %s 16-dot font\n", name,
                i == 0 ? "wide" : "narrow");
    }
    const char* const INI_OUTCOMES[] = {
        "kept as it was",
        "left alone: a link or something else that is no plain file stands there",
        "written: check BOOKTYPE and the other settings",
    };
    say(stdout, "  %-24s %s\n", "dictbake.ini", INI_OUTCOMES[run->ini]);
    if (run->left.count == 0)
        say(stdout, "Not in the dumps: nothing, they hold the whole subbook.\n");
    else
        say(stdout, "Not in the dumps (left in the book; %s lists it):\n", LEFT_IN_BOOK_FILE);
    for (int i = 0; i < run->left.count; i++) {
        const LeftItem* item = &run->left.items[i];
        say(stdout, "  %-24s %lld %s: %s\n", item->name, item->count, item->unit, item->note);
    }
    if (run->damaged > 0)
        say(stdout, "%lld damaged pages were reported; the dumps hold everything else.\n",
            run->damaged);
    say(stdout,
        "Next: dictbake %s converts the dumps (the plain program of an archive: copy it\n"
        "into %s and start that copy).\n",
        run->out_dir, run->out_dir);
}

// A BOOK that libeb cannot open. A directory without a catalog file is
// told so, with the directory below it that has one, if any.
void report_no_book(const char* path, const char* message)
{
    bool is_dir = false;
    if (platform_file_status(path, &is_dir) != 0 || !is_dir || holds_catalog(path)) {
        say(stderr, "dictbake-dump: %s: %s\n", path, message);
        return;
    }
    say(stderr, "dictbake-dump: %s is not a book: it holds no CATALOGS or CATALOG file\n", path);
    char below[PATH_SIZE];
    if (find_book_below(path, below, sizeof below))
        say(stderr, "dictbake-dump: %s holds one: give that directory as BOOK\n", below);
}

int list_subbooks(Book* book)
{
    char message[MESSAGE_SIZE];
    int status = 0;
    for (int number = 1; number <= book_subbook_count(book); number++) {
        char title[TITLE_SIZE], directory[DIRECTORY_SIZE];
        if (book_subbook_names(book, number, title, directory, message) != 0) {
            say(stderr, "dictbake-dump: subbook %d: %s\n", number, message);
            status = 1;
            continue;
        }
        char line[TITLE_SIZE * 2 + DIRECTORY_SIZE + 32];
        int length = snprintf(line, sizeof line, "%d\t%s\t", number, directory);
        euc_to_sjis(title, line + length, sizeof line - (size_t)length - 1);
        strcat(line, "\n");
        platform_console_write(line, strlen(line));
    }
    return status;
}

// The threads of the dumper, started once, with the thread budget: the
// workers of the piece passes; from two processors on the lane of the
// index dumps with a pass of workers of its own.
struct DumpThreads {
    PiecePass pass;
    PiecePass lane_pass;
    PlatformWorker lane_thread;
    IndexLane* lane;  // NULL: none
};

// The workers of the passes that make a dump in pieces, decided once: one
// for each processor the process may use (up to DUMP_WORKERS), while the
// main thread reads the book where the library must and writes what the
// workers made; as many again for the lane of the index dumps, whose
// passes run beside the body's. On one processor no thread is started.
int dump_workers(void)
{
    int cpus = platform_allowed_cpus();
    if (cpus == 1)
        platform_set_threads_allowed(false);
    return std::min(cpus, (int)DUMP_WORKERS);
}

void start_threads(DumpThreads* threads, int workers)
{
    piece_pass_start(&threads->pass, workers, PIECE_PASS_RING);
    threads->lane = NULL;
    piece_pass_start(&threads->lane_pass, workers, LANE_RING);
    if (!threads->pass.threaded || !threads->lane_pass.threaded)
        return;
    IndexLane* lane = new (std::nothrow) IndexLane;
    if (lane == NULL)
        return;
    platform_worker_start(&threads->lane_thread, run_lane, lane);
    if (platform_worker_threaded(&threads->lane_thread))
        threads->lane = lane;
    else
        delete lane;
}

void end_threads(DumpThreads* threads)
{
    if (threads->lane != NULL) {
        platform_worker_stop(&threads->lane_thread);
        delete threads->lane;
    }
    piece_pass_end(&threads->lane_pass);
    piece_pass_end(&threads->pass);
}

// The number of -s: a whole number from 1; -1 when it is none.
int subbook_number(const char* text)
{
    char* end = NULL;
    long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 100000)
        return -1;
    return (int)value;
}

// Dumps subbook (from 1) of the open book into out_dir, made when
// missing, and prints its summary; all: every subbook is being dumped.
// The exit status for it: 0, or 1 when something failed or was damaged.
int dump_subbook(Book* book, int subbook, const char* book_path, const char* out_dir, bool all,
                 DumpThreads* threads)
{
    char message[MESSAGE_SIZE];
    if (book_select_subbook(book, subbook, message) != 0
        || book_check_character_code(book, message) != 0) {
        say(stderr, "dictbake-dump: %s: %s\n", book_path, message);
        return 1;
    }
    if (prepare_out_dir(out_dir) != 0)
        return 1;

    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    DumpRun* run = (DumpRun*)calloc(1, sizeof *run);
    DumpOutput* out = (DumpOutput*)malloc(sizeof *out);
    // The body reads READ_PAGES pages after a cut unit held over.
    unsigned char* buffer = (unsigned char*)malloc(READ_PAGES * BOOK_PAGE_SIZE + HEADING_WINDOW
                                                   + LONGEST_UNIT);
    if (run == NULL || out == NULL || buffer == NULL) {
        say(stderr, "dictbake-dump: out of memory\n");
        free(buffer);
        free(out);
        free(run);
        return 1;
    }
    run->book = book;
    run->out_dir = out_dir;
    run->all = all;
    run->pass = &threads->pass;
    run->workers = threads->pass.worker_count;
    run->out = out;
    run->text_file_read = book_text_file(book, &run->text_file) == 0;
    bool in_lane = threads->lane != NULL && run->text_file_read;
    if (in_lane) {
        start_lane(run, threads->lane, &threads->lane_pass, &threads->lane_thread);
        run->lane_thread = &threads->lane_thread;
    }
    // The fonts first: the measure of long body lines converts gaiji as
    // dictbake will number them from the font dumps.
    dump_font(run, true);
    if (!run->failed)
        dump_font(run, false);
    std::vector<MediaRef> media;
    run->media = &media;
    if (!run->failed) {
        number_gaiji_like_dictbake(run);
        dump_body(run);
    }
    if (in_lane) {
        wait_for_lane(run);
        replay_lane(run, threads->lane);
    } else {
        for (int i = 0; i < WORD_INDEX_COUNT && !run->failed; i++)
            dump_index(run, (WordIndex)i);
    }
    if (!run->failed)
        dump_side_texts(run);
    if (!run->failed)
        dump_media(run, buffer, READ_PAGES * BOOK_PAGE_SIZE);
    if (!run->failed)
        count_other_searches(run, buffer);
    if (!run->failed)
        write_left_in_book_record(run, subbook);
    if (!run->failed)
        write_settings(run, subbook);
    int status = run->failed || run->damaged > 0 ? 1 : 0;
    if (!run->failed) {
        std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started;
        print_summary(run, subbook, book_path, taken.count());
    }
    free(buffer);
    free(out);
    free(run);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    int subbook = 1;
    bool subbook_given = false;
    bool list = false;
    bool all = false;
    const char* operands[2] = {NULL, NULL};
    int operand_count = 0;
    bool options_done = false;  // after "--" every argument is an operand
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            if (operand_count == 2)
                usage_error("too many operands");
            operands[operand_count++] = arg;
        } else if (strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            fputs(USAGE, stdout);
            return 0;
        } else if (strcmp(arg, "--version") == 0) {
            fputs("dictbake-dump " DICTBAKE_VERSION "\n", stdout);
            return 0;
        } else if (strcmp(arg, "-l") == 0) {
            list = true;
        } else if (strcmp(arg, "--all") == 0) {
            all = true;
        } else if (strcmp(arg, "-s") == 0) {
            if (i + 1 >= argc || (subbook = subbook_number(argv[++i])) < 0)
                usage_error("-s takes a subbook number: 1, 2, ...");
            subbook_given = true;
        } else {
            usage_error("unknown option");
        }
    }
    if (list ? operand_count != 1 : operand_count != 2)
        usage_error(list ? "-l takes one book directory" : "give a book directory and OUTDIR");
    if (all && (list || subbook_given))
        usage_error("--all dumps every subbook: give it without -s and -l");

    char message[MESSAGE_SIZE];
    Book* book = book_library_start(message) == 0 ? book_open(operands[0], message) : NULL;
    if (book == NULL) {
        report_no_book(operands[0], message);
        return 1;
    }
    if (list) {
        int status = list_subbooks(book);
        book_close(book);
        return status;
    }
    int count = book_subbook_count(book);
    if (subbook > count) {
        say(stderr, "dictbake-dump: %s has %d subbook%s; there is no subbook %d\n", operands[0],
            count, count == 1 ? "" : "s", subbook);
        book_close(book);
        return 1;
    }
    DumpThreads threads;
    start_threads(&threads, dump_workers());
    int status = 0;
    if (!all) {
        status = dump_subbook(book, subbook, operands[0], operands[1], false, &threads);
    } else if (prepare_out_dir(operands[1]) != 0) {
        status = 1;
    } else {
        for (int number = 1; number <= count; number++) {
            char dir[PATH_SIZE], name[16];
            snprintf(name, sizeof name, "%d", number);
            if (platform_join_path(operands[1], name, dir, sizeof dir) != 0
                || prepare_own_dir(dir) != 0
                || dump_subbook(book, number, operands[0], dir, true, &threads) != 0)
                status = 1;
        }
    }
    end_threads(&threads);
    book_close(book);
    return status;
}
