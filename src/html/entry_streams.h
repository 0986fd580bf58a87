// The index entries of one kind for the HTML merge, read ahead on a
// thread of their own: while the merge takes the entries of one batch,
// the thread reads the next ones, with their titles, into the other, and
// makes the key element of each entry that has a title there, so that
// the merge only copies it:
//
//   <key title="TITLE" type="TYPE">KEY</key>\n
//
// followed, for a kind with the AUTOKANA rule (and AUTOKANA set) and a
// key of kana alone, by the same element with the kana type.
#ifndef DICTBAKE_ENTRY_STREAMS_H
#define DICTBAKE_ENTRY_STREAMS_H

#include <cstddef>
#include <cstdint>

#include "book/readers.h"
#include "io/text_reader.h"
#include "platform/platform.h"

// Each batch handed over wakes the reader or the merge.
enum { ENTRY_BATCH_SIZE = 1 << 17 };

// Entries packed one after the other: positions, lengths, the key's bytes
// (terminated) and the key elements' bytes.
struct alignas(64) EntryBatch {
    char bytes[ENTRY_BATCH_SIZE];
    size_t used;
    bool last;  // the index data file ends with this batch
};

struct EntryStream {
    bool open;  // both files are open
    // Left by entry_stream_close: a read of the index data file or of the
    // title data file failed, so the entries stopped before their end.
    bool index_failed;
    bool titles_failed;
    TextReader index;
    TitleReader titles;
    uint32_t title_base;
    const char* key_type;      // the type of the kind's key elements
    const char* kana_type;     // and that of the second one, with kana_twice
    bool kana_twice;           // a key of kana alone is given a kana key element too
    PlatformWorker worker;
    bool started;
    IndexEntry read;  // the worker's entry
    EntryBatch batches[2];
    // The merge's side, on cache lines of its own.
    alignas(64) int filling;   // the batch the worker fills
    const EntryBatch* taking;  // the batch the merge takes entries from
    size_t next;               // its next entry
    IndexEntry buffer;    // positions and lengths only: key and title stay in the batch
    IndexEntry* current;  // the merge's entry; NULL when the stream is absent or ended
    const char* key;      // the current entry's key, terminated
    // Its key elements (element_length 0 for an entry without a title,
    // whose elements the merge makes); kana_added: they include one of
    // the kana type that the AUTOKANA rule added.
    const char* elements;
    size_t elements_length;
    bool kana_added;
};

// Opens the index data file and the title data file of a kind. 0, or -1
// when either cannot be opened (nothing is left open).
int entry_stream_open(EntryStream* stream, const char* data_file, const char* title_file,
                      uint32_t title_base);

// The key elements' types: type for every entry, kana_type as well for a
// key of kana alone when kana_twice is set.
void entry_stream_set_keys(EntryStream* stream, const char* type, bool kana_twice,
                           const char* kana_type);

// Starts the reading and makes the first entry current.
void entry_stream_start(EntryStream* stream);

// Makes the next entry current (current is NULL after the last).
void entry_stream_advance(EntryStream* stream);

// Stops the reading and closes the files; sets index_failed and
// titles_failed.
void entry_stream_close(EntryStream* stream);

#endif
