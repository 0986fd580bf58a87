// Index entries read ahead for the HTML merge.
#include "html/entry_streams.h"

#include <cstring>

#include "sjis/sjis.h"

// What precedes the key's and the key elements' bytes of a packed entry.
struct PackedEntry {
    TextPos body_pos;
    TextPos heading_pos;
    uint16_t key_length;
    uint16_t title_length;
    uint16_t elements_length;
    bool kana_added;
};

// Room for a key element: its fixed parts are 29 bytes and the type.
enum { TYPE_MAX = 16, KEY_ELEMENT_MAX = 29 + TYPE_MAX + 2 * (ENTRY_TEXT_SIZE - 1) };
enum { PACKED_ENTRY_MAX = sizeof(PackedEntry) + ENTRY_TEXT_SIZE + 2 * KEY_ELEMENT_MAX + alignof(PackedEntry) };

static size_t packed_size(const PackedEntry* packed)
{
    size_t size = sizeof *packed + packed->key_length + 1 + packed->elements_length;
    return (size + alignof(PackedEntry) - 1) & ~(alignof(PackedEntry) - 1);
}

// Appends length bytes at o and returns the end.
static char* put(char* o, const char* bytes, size_t length)
{
    memcpy(o, bytes, length);
    return o + length;
}

// "<key title=\"%s\" type=\"%s\">%s</key>\n" at o; returns the end.
static char* put_key_element(char* o, const IndexEntry* entry, const char* type)
{
    o = put(o, "<key title=\"", 12);
    o = put(o, entry->title, entry->title_length);
    o = put(o, "\" type=\"", 8);
    o = put(o, type, strlen(type));
    o = put(o, "\">", 2);
    o = put(o, entry->key, entry->key_length);
    return put(o, "</key>\n", 7);
}

// The worker's job: fills the batch being filled with the next entries.
static void entry_stream_fill_batch(void* arg)
{
    EntryStream* stream = (EntryStream*)arg;
    EntryBatch* batch = &stream->batches[stream->filling];
    // Counted here and stored at the end: the merge reads the fields
    // around the batch's meanwhile.
    size_t used = 0;
    bool last = false;
    while (ENTRY_BATCH_SIZE - used >= PACKED_ENTRY_MAX) {
        const IndexEntry* entry =
            read_index_entry(&stream->index, &stream->titles, stream->title_base, &stream->read);
        if (entry == NULL) {
            last = true;
            break;
        }
        PackedEntry* packed = (PackedEntry*)(batch->bytes + used);
        packed->body_pos = entry->body_pos;
        packed->heading_pos = entry->heading_pos;
        packed->key_length = (uint16_t)entry->key_length;
        packed->title_length = (uint16_t)entry->title_length;
        packed->kana_added = false;
        char* o = put((char*)(packed + 1), entry->key, entry->key_length + 1);
        char* elements = o;
        if (entry->title_length > 0) {
            o = put_key_element(o, entry, stream->key_type);
            if (stream->kana_twice && sjis_is_all_kana(entry->key)) {
                o = put_key_element(o, entry, stream->kana_type);
                packed->kana_added = true;
            }
        }
        packed->elements_length = (uint16_t)(o - elements);
        used += packed_size(packed);
    }
    batch->used = used;
    batch->last = last;
}

int entry_stream_open(EntryStream* stream, const char* data_file, const char* title_file,
                      uint32_t title_base)
{
    stream->open = false;
    stream->started = false;
    stream->current = NULL;
    stream->index_failed = false;
    stream->titles_failed = false;
    if (text_reader_open(&stream->index, data_file) != 0)
        return -1;
    if (title_reader_open(&stream->titles, title_file) != 0) {
        text_reader_close(&stream->index);
        return -1;
    }
    stream->open = true;
    stream->title_base = title_base;
    stream->key_type = "";
    stream->kana_type = "";
    stream->kana_twice = false;
    return 0;
}

void entry_stream_set_keys(EntryStream* stream, const char* type, bool kana_twice,
                           const char* kana_type)
{
    stream->key_type = strlen(type) < TYPE_MAX ? type : "";
    stream->kana_type = strlen(kana_type) < TYPE_MAX ? kana_type : "";
    stream->kana_twice = kana_twice;
}

void entry_stream_start(EntryStream* stream)
{
    stream->filling = 0;
    // With no batch taken, the first advance waits for batch 0 instead of looking for entries.
    stream->taking = NULL;
    stream->next = 0;
    platform_worker_start(&stream->worker, entry_stream_fill_batch, stream);
    stream->started = true;
    platform_worker_run(&stream->worker);
    entry_stream_advance(stream);
}

// Makes the entry at the batch's offset the merge's entry: its positions
// and lengths, its key and elements where they lie in the batch.
static void take_entry(EntryStream* stream, const EntryBatch* batch, size_t at)
{
    const PackedEntry* packed = (const PackedEntry*)(batch->bytes + at);
    const char* bytes = (const char*)(packed + 1);
    IndexEntry* entry = &stream->buffer;
    entry->body_pos = packed->body_pos;
    entry->heading_pos = packed->heading_pos;
    entry->key_length = packed->key_length;
    entry->title_length = packed->title_length;
    stream->key = bytes;
    stream->elements = bytes + packed->key_length + 1;
    stream->elements_length = packed->elements_length;
    stream->kana_added = packed->kana_added;
    stream->next = at + packed_size(packed);
    stream->current = entry;
}

void entry_stream_advance(EntryStream* stream)
{
    const EntryBatch* batch = stream->taking;
    if (batch == NULL || stream->next >= batch->used) {
        // No job was started after the last batch, so there is nothing to wait for; further calls
        // leave current NULL.
        if (batch != NULL && batch->last) {
            stream->current = NULL;
            return;
        }
        // The next batch; the worker goes on into the one just taken.
        platform_worker_wait(&stream->worker);
        batch = &stream->batches[stream->filling];
        stream->taking = batch;
        stream->next = 0;
        // The switch must come before the run, as the job reads filling. The batch it now
        // overwrites is used up, and the current entry is a copy in buffer.
        if (!batch->last) {
            stream->filling ^= 1;
            platform_worker_run(&stream->worker);
        }
        // Empty only together with last: the file has no entries, or they ended just as the
        // previous batch was full.
        if (batch->used == 0) {
            stream->current = NULL;
            return;
        }
    }
    take_entry(stream, batch, stream->next);
}

void entry_stream_close(EntryStream* stream)
{
    // The worker must stop before the readers it uses are looked at and closed.
    if (stream->started)
        platform_worker_stop(&stream->worker);
    stream->started = false;
    if (stream->open) {
        // The worker has stopped: its readers' flags are there to see.
        stream->index_failed = stream->index.failed;
        stream->titles_failed = stream->titles.failed;
        text_reader_close(&stream->index);
        title_reader_close(&stream->titles);
    }
    stream->open = false;
    stream->current = NULL;
}
