// The shared skeleton of the dump passes.
#include "index/dump_pass.h"

#include "platform/platform.h"
#include "messages/messages.h"

char* dump_line_next(DumpLine* d, TextReader* reader, ChunkBatch* batch, bool kept,
                     bool* line_ended, size_t record_max, ChunkLine* stop)
{
    if (!kept) {
        int length = text_reader_read_line(reader, d->line, sizeof d->line);
        if (length < 0) {
            *stop = CHUNK_LINE_END;
            return NULL;
        }
        d->line_ended = d->line[length - 1] == '\n';
    }
    *line_ended = d->line_ended;
    char* room = chunk_batch_reserve(batch, record_max);
    if (room == NULL)
        *stop = CHUNK_LINE_NO_ROOM;
    return room;
}

int dump_pass_start(DumpPass* pass, TextReader* dump, ChunkConvert convert,
                    void* const states[CHUNK_WORKERS])
{
    pass->dump = dump;
    pass->first_invalid = true;
    if (chunked_pass_open(&pass->chunks, dump->path) != 0)
        return -1;
    chunked_pass_start(&pass->chunks, text_reader_position(dump), convert, states);
    return 0;
}

static thread_local bool s_quiet = false;

void dump_pass_set_quiet(bool quiet)
{
    s_quiet = quiet;
}

const ChunkBatch* dump_pass_next(DumpPass* pass)
{
    const ChunkBatch* batch = chunked_pass_next(&pass->chunks);
    if (batch != NULL && !s_quiet)
        platform_progress_update(batch->file_read, pass->dump->size);
    return batch;
}

void dump_pass_log_invalid(DumpPass* pass, const char* what, const char* line)
{
    if (pass->first_invalid)
        log_write("\n");
    pass->first_invalid = false;
    log_write("%s: %s", what, line);
}

int dump_pass_end(DumpPass* pass)
{
    bool failed = chunked_pass_failed(&pass->chunks);
    if (failed)
        pass->dump->failed = true;
    chunked_pass_end(&pass->chunks);
    return failed ? -1 : 0;
}
