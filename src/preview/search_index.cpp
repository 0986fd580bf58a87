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

void fold_search_text(const char* text, char* out, size_t size)
{
    size_t used = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0';) {
        int length;
        uint32_t point = fold_point(utf8_decode(p, &length));
        char bytes[4];
        int encoded = utf8_encode(point, bytes);
        if (used + (size_t)encoded + 1 > size)
            break;
        memcpy(out + used, bytes, (size_t)encoded);
        used += (size_t)encoded;
        p += length;
    }
    out[used] = '\0';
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

struct ShardWriter {
    Preview* preview;
    Contents* contents;
    OutFile index;
    OutFile shard;
    long long rows;
    char line[SORT_LINE_SIZE + 1];
    int failed;
};

static int close_shard(ShardWriter* s)
{
    if (s->shard.file == NULL)
        return 0;
    out_text(&s->shard, "\n]);\n");
    if (out_close(&s->shard) != 0) {
        fprintf(stderr, "dictbake-preview: cannot write %s\n", s->shard.path);
        return -1;
    }
    return 0;
}

static int open_shard(ShardWriter* s, const char* folded)
{
    if (close_shard(s) != 0)
        return -1;
    int number = ++s->preview->shards;
    char name[64];
    char path[PREVIEW_PATH_SIZE];
    snprintf(name, sizeof name, "search/s%04d.js", number);
    preview_path(path, sizeof path, name);
    if (out_open(&s->shard, path) != 0) {
        fprintf(stderr, "dictbake-preview: cannot create %s\n", path);
        return -1;
    }
    out_text(&s->shard, "previewShard(");
    out_number(&s->shard, number);
    out_text(&s->shard, ", [\n");
    out_text(&s->index, number > 1 ? ",\n" : "\n");
    out_js_string(&s->index, folded);
    return 0;
}

static int group_of(uint32_t point)
{
    if ((point >= 0x3041 && point <= 0x309F) || point == 0x30FC)
        return 0;
    if (point < 0x80)
        return 1;
    return 2;
}

// Counts the key under its first character in the contents.
static void count_first_character(Contents* contents, const char* folded)
{
    if (folded[0] == '\0')
        return;
    int length;
    uint32_t point = utf8_decode((const unsigned char*)folded, &length);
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
    entry->group = group_of(point);
}

// FOLDED \t KEY \t KIND \t PAGE \t ENTRY-ID \t TITLE
static int take_key(void* arg, const char* line, size_t length)
{
    ShardWriter* s = (ShardWriter*)arg;
    memcpy(s->line, line, length);
    s->line[length] = '\0';
    char* fields[6];
    size_t lengths[6];
    if (split_fields(s->line, length, fields, lengths, 6) != 6)
        return 0;  // not a line of the page pass
    if (s->rows % SHARD_KEYS == 0 && open_shard(s, fields[0]) != 0)
        return -1;
    OutFile* out = &s->shard;
    out_text(out, s->rows % SHARD_KEYS == 0 ? "[" : ",\n[");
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
    count_first_character(s->contents, fields[0]);
    s->rows++;
    return 0;
}

int write_search_index(Preview* preview, Contents* contents)
{
    ShardWriter* s = (ShardWriter*)calloc(1, sizeof(ShardWriter));
    memset(contents, 0, sizeof *contents);
    contents->entries = (TocEntry*)calloc(TOC_LIMIT, sizeof(TocEntry));
    if (s == NULL || contents->entries == NULL) {
        fprintf(stderr, "dictbake-preview: out of memory\n");
        free(s);
        return -1;
    }
    s->preview = preview;
    s->contents = contents;
    char path[PREVIEW_PATH_SIZE];
    char work[PREVIEW_PATH_SIZE];
    preview_path(path, sizeof path, "search/index.js");
    preview_path(work, sizeof work, KEYS_WORK_FILE);
    int status = out_open(&s->index, path);
    if (status != 0) {
        fprintf(stderr, "dictbake-preview: cannot create %s\n", path);
    } else {
        out_text(&s->index, "// The first folded key of each shard of the search.\n"
                            "var PREVIEW_SEARCH = {shardSize: ");
        out_number(&s->index, SHARD_KEYS);
        out_text(&s->index, ", firsts: [");
        status = line_sorter_finish(preview->key_sorter, take_key, s);
        preview->key_sorter = NULL;
        if (status != 0)
            fprintf(stderr, "dictbake-preview: cannot sort the keys (run files %s.run*)\n", work);
        if (close_shard(s) != 0)
            status = -1;
        out_text(&s->index, "\n], keys: ");
        out_number(&s->index, s->rows);
        out_text(&s->index, "};\n");
        if (out_close(&s->index) != 0) {
            fprintf(stderr, "dictbake-preview: cannot write %s\n", path);
            status = -1;
        }
    }
    preview->search_keys = s->rows;
    free(s);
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
