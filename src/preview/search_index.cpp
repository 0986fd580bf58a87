// The search index and the link check; see search_index.h.
#include "preview/search_index.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "preview/external_sort.h"
#include "sjis/sjis_unicode.h"

static uint32_t fold_point(uint32_t point)
{
    if (point >= 0xFF01 && point <= 0xFF5E)
        point -= 0xFEE0;
    if (point >= 'A' && point <= 'Z')
        return point + 0x20;
    if (point >= 0x30A1 && point <= 0x30F6)
        return point - 0x60;
    return point;
}

// The Latin letters with diacritics, U+00C0..U+017F, fold to the letters
// they are read as (NULL: no fold).
static const char* const LATIN_FOLDS[] = {
    /* 00C0 */ "a", "a", "a", "a", "a", "a", "ae", "c",
    /* 00C8 */ "e", "e", "e", "e", "i", "i", "i", "i",
    /* 00D0 */ "d", "n", "o", "o", "o", "o", "o", NULL,
    /* 00D8 */ "o", "u", "u", "u", "u", "y", "th", "ss",
    /* 00E0 */ "a", "a", "a", "a", "a", "a", "ae", "c",
    /* 00E8 */ "e", "e", "e", "e", "i", "i", "i", "i",
    /* 00F0 */ "d", "n", "o", "o", "o", "o", "o", NULL,
    /* 00F8 */ "o", "u", "u", "u", "u", "y", "th", "y",
    /* 0100 */ "a", "a", "a", "a", "a", "a", "c", "c",
    /* 0108 */ "c", "c", "c", "c", "c", "c", "d", "d",
    /* 0110 */ "d", "d", "e", "e", "e", "e", "e", "e",
    /* 0118 */ "e", "e", "e", "e", "g", "g", "g", "g",
    /* 0120 */ "g", "g", "g", "g", "h", "h", "h", "h",
    /* 0128 */ "i", "i", "i", "i", "i", "i", "i", "i",
    /* 0130 */ "i", "i", "ij", "ij", "j", "j", "k", "k",
    /* 0138 */ "k", "l", "l", "l", "l", "l", "l", "l",
    /* 0140 */ "l", "l", "l", "n", "n", "n", "n", "n",
    /* 0148 */ "n", "n", "n", "n", "o", "o", "o", "o",
    /* 0150 */ "o", "o", "oe", "oe", "r", "r", "r", "r",
    /* 0158 */ "r", "r", "s", "s", "s", "s", "s", "s",
    /* 0160 */ "s", "s", "t", "t", "t", "t", "t", "t",
    /* 0168 */ "u", "u", "u", "u", "u", "u", "u", "u",
    /* 0170 */ "u", "u", "u", "u", "w", "w", "y", "y",
    /* 0178 */ "y", "z", "z", "z", "z", "z", "z", "s",
};
enum {
    LATIN_FOLDS_FIRST = 0xC0,
    LATIN_FOLDS_END = LATIN_FOLDS_FIRST + sizeof LATIN_FOLDS / sizeof LATIN_FOLDS[0],
    COMBINING_FIRST = 0x300,  // combining diacritical marks fold to nothing
    COMBINING_LAST = 0x36F,
};

// The letters a code point folds to when it folds to other than one code
// point: an accented letter's, "" for a combining mark; else NULL.
static const char* fold_letters(uint32_t point)
{
    if (point >= LATIN_FOLDS_FIRST && point < LATIN_FOLDS_END)
        return LATIN_FOLDS[point - LATIN_FOLDS_FIRST];
    if (point >= COMBINING_FIRST && point <= COMBINING_LAST)
        return "";
    return NULL;
}

void fold_search_text(const char* text, char* out, size_t size)
{
    size_t used = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0';) {
        int length;
        uint32_t point = fold_point(utf8_decode(p, &length));
        const char* letters = fold_letters(point);
        char bytes[4];
        size_t encoded = letters != NULL ? strlen(letters) : (size_t)utf8_encode(point, bytes);
        if (used + encoded + 1 > size)
            break;
        memcpy(out + used, letters != NULL ? letters : bytes, encoded);
        used += encoded;
        p += length;
    }
    out[used] = '\0';
}

// The folds of fold_letters for search.js: {"\u00C0": "a", ...}.
static void out_fold_letters(OutFile* out)
{
    out_char(out, '{');
    bool first = true;
    for (uint32_t point = LATIN_FOLDS_FIRST; point <= COMBINING_LAST; point++) {
        const char* letters = fold_letters(point);
        if (letters == NULL)
            continue;
        char character[8];
        character[utf8_encode(point, character)] = '\0';
        out_text(out, first ? "" : ", ");
        first = false;
        out_js_string(out, character);
        out_text(out, ": ");
        out_js_string(out, letters);
    }
    out_char(out, '}');
}

// Splits a sorted line (terminated, no NUL inside) into at most max
// fields at its tabs, in place of a copy: fields[i] points into line
// (terminated) and lengths[i] is its length. Returns the count.
static int split_fields(char* line, size_t length, char** fields, size_t* lengths, int max)
{
    char* end = line + length;
    int count = 0;
    char* field = line;
    for (;;) {
        char* tab = count + 1 < max ? (char*)memchr(field, '\t', (size_t)(end - field)) : NULL;
        fields[count] = field;
        if (tab == NULL) {
            lengths[count++] = (size_t)(end - field);
            return count;
        }
        *tab = '\0';
        lengths[count++] = (size_t)(tab - field);
        field = tab + 1;
    }
}

// --- the search --------------------------------------------------------------

// The sorted keys are merged in key ranges side by side, each range
// beginning at a shard (the sorter cuts them after a multiple of
// SHARD_KEYS key lines). Within a range the keys are cut into shards in
// order, its first folded keys written to a part of search/index.js and
// its contents counted; the parts and the contents are put together in
// order at the end. The shards are independent files: each shard's rows
// are handed as they came to one of its range's shard workers, which
// escapes them and writes the file. Shard n goes to worker
// (n - 1) % workers. A shard whose rows do not fit its worker's buffer is
// handed over in parts, the worker keeping the file open. The ranges and
// workers are sized to the processors allowed: a range takes a merge and
// an emitter, the link check two more.
enum { SHARD_ROWS_SIZE = 1 << 20, PART_BLOCK = 1 << 16 };
static_assert((int)KEY_RANGES_MAX <= (int)SORT_RANGES_MAX, "a merge for each range");

struct ShardJob {
    int number;         // the shard
    char* rows;         // SHARD_ROWS_SIZE bytes of key lines, each with "\n"
    size_t used;
    bool opens;         // the first part of the shard: create the file
    bool closes;        // the last part: close it
    long long written;  // rows of the shard written so far
    OutFile shard;
    int status;         // -1 once a shard could not be written
    PlatformWorker worker;
};

// One range of the keys: its shards, its part of search/index.js and its
// contents.
struct ShardWriter {
    Preview* preview;
    Contents contents;
    OutFile index;      // the part: the first folded key of each shard
    int part;
    long long rows;     // key lines so far, from the first of the book
    int shards;         // the last shard started
    int workers_wanted;
    ShardJob* jobs[SHARD_WORKERS_MAX];
    int workers;        // jobs in use
    ShardJob* filling;  // the job of the shard being gathered
    bool started;       // the range was begun
    bool index_open;
};

static int create_shard(ShardJob* job)
{
    char name[64];
    char path[PREVIEW_PATH_SIZE];
    snprintf(name, sizeof name, "search/s%04d.js", job->number);
    preview_path(path, sizeof path, name);
    if (out_create(&job->shard, path) != 0)
        return -1;
    out_text(&job->shard, "previewShard(");
    out_number(&job->shard, job->number);
    out_text(&job->shard, ", [\n");
    return 0;
}

// FOLDED \t KEY \t KIND \t PAGE \t ENTRY-ID \t TITLE (take_key passes
// only lines of six fields)
static void write_row(ShardJob* job, char* line, size_t length)
{
    char* fields[6];
    size_t lengths[6];
    if (split_fields(line, length, fields, lengths, 6) != 6)
        return;
    OutFile* out = &job->shard;
    out_text(out, job->written == 0 ? "[" : ",\n[");
    out_js_quoted(out, fields[1], lengths[1]);
    out_char(out, ',');
    out_js_quoted(out, fields[2], lengths[2]);
    out_char(out, ',');
    out_number(out, atol(fields[3]));
    out_char(out, ',');
    out_js_quoted(out, fields[4], lengths[4]);
    out_char(out, ',');
    out_js_quoted(out, fields[5], lengths[5]);
    out_char(out, ']');
    job->written++;
}

// The worker: writes the rows of one part of a shard.
static void shard_job(void* arg)
{
    ShardJob* job = (ShardJob*)arg;
    if (job->status == 0 && job->opens) {
        job->written = 0;
        job->status = create_shard(job);
    }
    char* end = job->rows + job->used;
    for (char* line = job->rows; line < end && job->status == 0;) {
        char* newline = (char*)memchr(line, '\n', (size_t)(end - line));
        *newline = '\0';
        write_row(job, line, (size_t)(newline - line));
        line = newline + 1;
    }
    job->used = 0;
    if (job->status == 0 && job->closes) {
        out_text(&job->shard, "\n]);\n");
        if (out_close(&job->shard) != 0) {
            fprintf(stderr, "dictbake-preview: cannot write %s\n", job->shard.path);
            job->status = -1;
        }
    }
}

// Hands the part gathered in the job to its worker; closes: the shard
// ends with it.
static void hand_part(ShardJob* job, bool closes)
{
    job->closes = closes;
    platform_worker_run(&job->worker);
}

// Adds a key line to the shard being gathered, handing a full buffer over
// first (and waiting for it: the worker goes on with the same file). 0, or
// -1 once the worker failed.
static int gather_row(ShardJob* job, const char* line, size_t length)
{
    if (job->used + length + 1 > SHARD_ROWS_SIZE) {
        hand_part(job, false);
        platform_worker_wait(&job->worker);
        job->opens = false;
        if (job->status != 0)
            return -1;
    }
    memcpy(job->rows + job->used, line, length);
    job->rows[job->used + length] = '\n';
    job->used += length + 1;
    return 0;
}

// Ends the shard being gathered and starts the next one, with its first
// folded key in search/index.js. 0, or -1 once a worker failed.
static int start_shard(ShardWriter* s, const char* folded, size_t folded_length)
{
    if (s->filling != NULL)
        hand_part(s->filling, true);
    int number = ++s->shards;
    ShardJob* job = s->jobs[(number - 1) % s->workers];
    platform_worker_wait(&job->worker);  // its shard before this one
    if (job->status != 0)
        return -1;
    job->number = number;
    job->opens = true;
    job->used = 0;
    s->filling = job;
    out_text(&s->index, number > 1 ? ",\n" : "\n");
    out_js_quoted(&s->index, folded, folded_length);
    return 0;
}

// Counts the key under its first character in the contents.
static void count_first_character(Contents* contents, const char* folded, size_t folded_length)
{
    if (folded_length == 0)
        return;
    int length;
    utf8_decode((const unsigned char*)folded, &length);
    TocEntry* last = contents->count > 0 ? &contents->entries[contents->count - 1] : NULL;
    if (last != NULL && strncmp(last->first, folded, (size_t)length) == 0 &&
        last->first[length] == '\0') {
        last->keys++;
        return;
    }
    if (contents->count == TOC_LIMIT) {
        contents->others++;
        return;
    }
    TocEntry* entry = &contents->entries[contents->count++];
    memcpy(entry->first, folded, (size_t)length);
    entry->first[length] = '\0';
    entry->keys = 1;
}

bool is_key_line(const char* line, size_t length)
{
    const char* end = line + length;
    const char* p = line;
    for (int tabs = 0; tabs < 5; tabs++) {
        const char* tab = (const char*)memchr(p, '\t', (size_t)(end - p));
        if (tab == NULL)
            return false;
        p = tab + 1;
    }
    return true;
}

// One sorted key line: counted, and gathered into its shard.
static int take_key(void* arg, const char* line, size_t length)
{
    ShardWriter* s = (ShardWriter*)arg;
    if (!is_key_line(line, length))
        return 0;  // not a line of the page pass
    size_t folded_length = (size_t)((const char*)memchr(line, '\t', length) - line);
    if (s->rows % SHARD_KEYS == 0 && start_shard(s, line, folded_length) != 0)
        return -1;
    if (gather_row(s->filling, line, length) != 0)
        return -1;
    count_first_character(&s->contents, line, folded_length);
    s->rows++;
    return 0;
}

static int start_shard_jobs(ShardWriter* s)
{
    s->workers = s->workers_wanted;
    for (int w = 0; w < s->workers; w++) {
        ShardJob* job = (ShardJob*)calloc(1, sizeof(ShardJob));
        s->jobs[w] = job;
        if (job == NULL)
            return -1;
        platform_worker_start(&job->worker, shard_job, job);
        job->rows = (char*)malloc(SHARD_ROWS_SIZE);
        if (job->rows == NULL)
            return -1;
    }
    return 0;
}

// Hands over the last shard (when all went well), waits for every worker
// and frees them. 0, or -1 when a shard failed.
static int finish_shard_jobs(ShardWriter* s, int status)
{
    if (status == 0 && s->filling != NULL)
        hand_part(s->filling, true);
    s->filling = NULL;
    for (ShardJob*& job : s->jobs) {
        if (job == NULL)
            continue;
        platform_worker_stop(&job->worker);
        if (job->status != 0)
            status = -1;
        out_close(&job->shard);  // left open by a failure
        free(job->rows);
        free(job);
        job = NULL;
    }
    return status;
}

static void part_path(int part, char* path, size_t size)
{
    char name[64];
    snprintf(name, sizeof name, "search/index.part%d.tmp", part);
    preview_path(path, size, name);
}

// A range begins after rows key lines: its part and its shard workers.
static int start_range(void* arg, long long rows)
{
    ShardWriter* s = (ShardWriter*)arg;
    s->rows = rows;
    s->shards = (int)(rows / SHARD_KEYS);
    s->started = true;
    char path[PREVIEW_PATH_SIZE];
    part_path(s->part, path, sizeof path);
    if (out_create(&s->index, path) != 0)
        return -1;
    s->index_open = true;
    if (start_shard_jobs(s) != 0) {
        fprintf(stderr, "dictbake-preview: out of memory\n");
        return -1;
    }
    return 0;
}

// Adds a range's contents to those of the ranges before it.
static void add_contents(Contents* to, const Contents* from)
{
    for (int i = 0; i < from->count; i++) {
        const TocEntry* entry = &from->entries[i];
        TocEntry* last = to->count > 0 ? &to->entries[to->count - 1] : NULL;
        if (last != NULL && strcmp(last->first, entry->first) == 0)
            last->keys += entry->keys;
        else if (to->count == TOC_LIMIT)
            to->others += entry->keys;
        else
            to->entries[to->count++] = *entry;
    }
    to->others += from->others;
}

// Copies a range's part into search/index.js and removes it. 0 or -1.
static int add_part(OutFile* index, int part, char* block)
{
    char path[PREVIEW_PATH_SIZE];
    part_path(part, path, sizeof path);
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return -1;
    size_t got;
    while ((got = fread(block, 1, PART_BLOCK, file)) > 0)
        out_bytes(index, block, got);
    int status = ferror(file) ? -1 : 0;
    fclose(file);
    platform_remove_file(path);
    return status;
}

// Ends the ranges' shards and parts. 0, or -1 when one failed.
static int finish_ranges(ShardWriter* ranges, int count, int status)
{
    for (int p = 0; p < count; p++) {
        ShardWriter* s = &ranges[p];
        status = finish_shard_jobs(s, status);
        if (s->index_open && out_close(&s->index) != 0) {
            fprintf(stderr, "dictbake-preview: cannot write %s\n", s->index.path);
            status = -1;
        }
        s->index_open = false;
    }
    return status;
}

// Writes search/index.js from the parts of the ranges used and puts their
// contents together. 0 or -1.
static int write_index_file(Preview* preview, ShardWriter* ranges, int used, Contents* contents)
{
    char path[PREVIEW_PATH_SIZE];
    preview_path(path, sizeof path, "search/index.js");
    OutFile index;
    char* block = (char*)malloc(PART_BLOCK);
    if (block == NULL || out_open(&index, path) != 0) {
        fprintf(stderr, "dictbake-preview: cannot create %s\n", path);
        free(block);
        return -1;
    }
    out_text(&index, "// The first folded key of each shard of the search.\n"
                     "var PREVIEW_SEARCH = {shardSize: ");
    out_number(&index, SHARD_KEYS);
    out_text(&index, ", firsts: [");
    int status = 0;
    long long rows = 0;
    for (int p = 0; p < used; p++) {
        if (add_part(&index, p, block) != 0) {
            fprintf(stderr, "dictbake-preview: cannot read a part of %s\n", path);
            status = -1;
        }
        add_contents(contents, &ranges[p].contents);
        rows = ranges[p].rows;
        preview->shards = ranges[p].shards;
    }
    out_text(&index, "\n], keys: ");
    out_number(&index, rows);
    out_text(&index, ",\nfolds: ");
    out_fold_letters(&index);
    out_text(&index, "};\n");
    if (out_close(&index) != 0) {
        fprintf(stderr, "dictbake-preview: cannot write %s\n", path);
        status = -1;
    }
    preview->search_keys = rows;
    free(block);
    return status;
}

int write_search_index(Preview* preview, Contents* contents)
{
    int count = preview->budget.key_ranges;
    ShardWriter* ranges = (ShardWriter*)calloc((size_t)count, sizeof(ShardWriter));
    memset(contents, 0, sizeof *contents);
    contents->entries = (TocEntry*)calloc(TOC_LIMIT, sizeof(TocEntry));
    bool ok = ranges != NULL && contents->entries != NULL;
    void* args[SORT_RANGES_MAX];
    for (int p = 0; ok && p < count; p++) {
        ShardWriter* s = &ranges[p];
        s->preview = preview;
        s->part = p;
        s->workers_wanted = preview->budget.shard_workers;
        s->contents.entries = (TocEntry*)calloc(TOC_LIMIT, sizeof(TocEntry));
        ok = s->contents.entries != NULL;
        args[p] = s;
    }
    int status = -1;
    int used = 0;
    if (!ok) {
        fprintf(stderr, "dictbake-preview: out of memory\n");
    } else {
        status = line_sorter_finish_ranges(preview->key_sorter, count, SHARD_KEYS, start_range,
                                           take_key, args, &used);
        preview->key_sorter = NULL;
        if (status != 0) {
            char work[PREVIEW_PATH_SIZE];
            preview_path(work, sizeof work, KEYS_WORK_FILE);
            fprintf(stderr, "dictbake-preview: cannot sort the keys (run files %s.run*)\n", work);
        }
        status = finish_ranges(ranges, count, status);
        if (status == 0)
            status = write_index_file(preview, ranges, used, contents);
    }
    for (int p = 0; ranges != NULL && p < count; p++) {
        if (ranges[p].started && status != 0) {
            char path[PREVIEW_PATH_SIZE];
            part_path(p, path, sizeof path);
            platform_remove_file(path);
        }
        free(ranges[p].contents.entries);
    }
    free(ranges);
    return status;
}

// --- the links -----------------------------------------------------------------

struct LinkCheck {
    Preview* preview;
    char id[32];  // the last id that stands on a page
    char line[SORT_LINE_SIZE + 1];
};

// ID \t 0 \t PAGE, or ID \t 1 \t PAGE \t ENTRY-ID \t HEADING
static int take_link(void* arg, const char* line, size_t length)
{
    LinkCheck* check = (LinkCheck*)arg;
    memcpy(check->line, line, length);
    check->line[length] = '\0';
    char* fields[5];
    size_t lengths[5];
    int count = split_fields(check->line, length, fields, lengths, 5);
    if (count >= 3 && strcmp(fields[1], "0") == 0) {
        utf8_copy_cut(check->id, sizeof check->id, fields[0], lengths[0]);
        return 0;
    }
    if (count != 5 || strcmp(fields[0], check->id) == 0)
        return 0;
    Example* example = add_case(&check->preview->unresolved_links);
    if (example != NULL) {
        // Each field cut to the room of the report's, at a whole character.
        utf8_copy_cut(example->to, sizeof example->to, fields[0], lengths[0]);
        example->place.page = atoi(fields[2]);
        utf8_copy_cut(example->place.id, sizeof example->place.id, fields[3], lengths[3]);
        utf8_copy_cut(example->place.heading, sizeof example->place.heading, fields[4], lengths[4]);
    }
    return 0;
}

int check_links(Preview* preview)
{
    LinkCheck* check = (LinkCheck*)calloc(1, sizeof(LinkCheck));
    if (check == NULL) {
        fprintf(stderr, "dictbake-preview: out of memory\n");
        return -1;
    }
    check->preview = preview;
    char work[PREVIEW_PATH_SIZE];
    preview_path(work, sizeof work, LINKS_WORK_FILE);
    int status = line_sorter_finish(preview->link_sorter, take_link, check);
    preview->link_sorter = NULL;
    if (status != 0)
        fprintf(stderr, "dictbake-preview: cannot sort the links (run files %s.run*)\n", work);
    free(check);
    return status;
}
