// The shared skeleton of the dump passes.
#include "index/dump_pass.h"

#include <cstring>

#include "dictbake.h"
#include "platform/platform.h"
#include "messages/messages.h"

// The word of the kind whose index or heading dump path is, or "".
static const char* kind_word_of(const char* path)
{
    for (const IndexKindInfo& kind : INDEX_KINDS)
        if (strcmp(path, kind.index_dump) == 0 || strcmp(path, kind.title_dump) == 0)
            return kind.word;
    return "";
}

char* dump_line_next(DumpLine* d, TextReader* reader, ChunkBatch* batch, bool kept,
                     bool* line_ended, size_t record_max, ChunkLine* stop)
{
    if (!kept) {
        int length = text_reader_read_line(reader, d->line, sizeof d->line);
        if (length < 0) {
            *stop = CHUNK_LINE_END;
            return NULL;
        }
        // For a 1500-byte line the first piece holds 1023 bytes and no newline, so this is false.
        // It is stored in d because a kept line is not read again, yet still has to report it.
        d->line_ended = d->line[length - 1] == '\n';
    }
    *line_ended = d->line_ended;
    // Reserving after the read means a full batch loses nothing: the line stays in d, and the next
    // call passes kept to skip the read.
    char* room = chunk_batch_reserve(batch, record_max);
    if (room == NULL)
        *stop = CHUNK_LINE_NO_ROOM;
    return room;
}

int dump_pass_start(DumpPass* pass, TextReader* dump, ChunkConvert convert,
                    void* const states[CHUNK_WORKERS], bool quiet, ChunkFinish finish,
                    long long chunk_size)
{
    pass->dump = dump;
    pass->quiet = quiet;
    pass->first_logged = true;
    pass->kind_word = kind_word_of(dump->path);
    if (g_run.chunk_size > 0)
        chunk_size = g_run.chunk_size;
    if (chunked_pass_open(&pass->chunks, dump->path, CHUNK_WORKERS, CHUNK_RING, chunk_size) != 0)
        return -1;
    chunked_pass_start(&pass->chunks, text_reader_position(dump), convert, states, finish);
    return 0;
}

const ChunkBatch* dump_pass_next(DumpPass* pass)
{
    const ChunkBatch* batch = chunked_pass_next(&pass->chunks);
    if (batch != NULL && !pass->quiet)
        platform_progress_update(batch->file_read, pass->dump->size);
    return batch;
}

// Ends the open progress line in the log before the pass's first line.
static void end_progress_line(DumpPass* pass)
{
    if (pass->first_logged)
        log_write("\n");
    pass->first_logged = false;
}

void dump_pass_log_invalid(DumpPass* pass, const char* what, const char* line)
{
    end_progress_line(pass);
    log_write("%s: %s", what, line);
}

void dump_pass_log_cut(DumpPass* pass, const char* file_word, const char* position,
                       const char* part)
{
    end_progress_line(pass);
    log_write("%s%s %s の行 %s の%sは %d バイトを超えるため、超えた部分を捨てました\n",
              pass->kind_word, file_word, pass->dump->path, position, part, KEY_TEXT_SIZE - 1);
}

int dump_pass_end(DumpPass* pass)
{
    // Read before the pass is ended. dump->failed is set here but never cleared, and
    // convert_index_dump relies on it, ignoring the return value.
    bool failed = chunked_pass_failed(&pass->chunks);
    if (failed)
        pass->dump->failed = true;
    chunked_pass_end(&pass->chunks);
    return failed ? -1 : 0;
}
