// Index entries read ahead for the HTML merge.
#include "html/entry_streams.h"

#include <cstring>

// What precedes the key's and the title's bytes of a packed entry.
struct PackedEntry {
    TextPos body_pos;
    TextPos heading_pos;
    uint16_t key_length;
    uint16_t title_length;
};
// Upper bound for one entry: read_index_entry cuts key and title to ENTRY_TEXT_SIZE - 1 bytes
// each, and the last term covers the rounding in packed_size.
enum { PACKED_ENTRY_MAX = sizeof(PackedEntry) + 2 * (ENTRY_TEXT_SIZE - 1) + alignof(PackedEntry) };

// Rounds up so that the next header in the batch is aligned: with an alignment of 4, 27 bytes
// become (27 + 3) & ~3 = 28.
static size_t packed_size(const PackedEntry* packed)
{
    size_t size = sizeof *packed + packed->key_length + packed->title_length;
    return (size + alignof(PackedEntry) - 1) & ~(alignof(PackedEntry) - 1);
}

// The worker's job: fills the batch being filled with the next entries.
static void entry_stream_fill_batch(void* arg)
{
    EntryStream* stream = (EntryStream*)arg;
    // The merge changes filling only while no job runs, so the choice holds for the whole job.
    EntryBatch* batch = &stream->batches[stream->filling];
    // Counted here and stored at the end: the merge reads the fields
    // around the batch's meanwhile.
    size_t used = 0;
    bool last = false;
    // Room is checked before reading, since an entry once read from the file cannot be put back.
    while (ENTRY_BATCH_SIZE - used >= PACKED_ENTRY_MAX) {
        const IndexEntry* entry =
            read_index_entry(&stream->index, &stream->titles, stream->title_base, &stream->read);
        // NULL stands for the end of the file and for a failed read alike; entry_stream_close
        // tells them apart by the readers' flags.
        if (entry == NULL) {
            last = true;
            break;
        }
        PackedEntry* packed = (PackedEntry*)(batch->bytes + used);
        packed->body_pos = entry->body_pos;
        packed->heading_pos = entry->heading_pos;
        packed->key_length = (uint16_t)entry->key_length;
        packed->title_length = (uint16_t)entry->title_length;
        // The texts go in without terminators; take_entry adds them again from the lengths.
        char* o = (char*)(packed + 1);
        memcpy(o, entry->key, entry->key_length);
        memcpy(o + entry->key_length, entry->title, entry->title_length);
        used += packed_size(packed);
    }
    batch->used = used;
    batch->last = last;
}

int entry_stream_open(EntryStream* stream, const char* data_file, const char* title_file,
                      uint32_t title_base)
{
    // Set before anything can fail, so that entry_stream_close may also be called on a stream that
    // did not open.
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
    return 0;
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

// Unpacks the entry at the batch's offset into the merge's entry.
static void take_entry(EntryStream* stream, const EntryBatch* batch, size_t at)
{
    const PackedEntry* packed = (const PackedEntry*)(batch->bytes + at);
    const char* bytes = (const char*)(packed + 1);
    IndexEntry* entry = &stream->buffer;
    entry->body_pos = packed->body_pos;
    entry->heading_pos = packed->heading_pos;
    entry->key_length = packed->key_length;
    entry->title_length = packed->title_length;
    memcpy(entry->key, bytes, entry->key_length);
    entry->key[entry->key_length] = '\0';
    memcpy(entry->title, bytes + entry->key_length, entry->title_length);
    entry->title[entry->title_length] = '\0';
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
