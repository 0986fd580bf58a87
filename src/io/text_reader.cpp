// Buffered line reader with CR LF translation.
#include "io/text_reader.h"

#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

enum { READ_BUFFER_SIZE = TEXT_READER_BLOCK_SIZE };

// The read-ahead job: the next block into ahead.
static void read_ahead(void* arg)
{
    TextReader* reader = (TextReader*)arg;
    reader->ahead_length = fread(reader->ahead, 1, READ_BUFFER_SIZE, reader->file);
    reader->ahead_failed = ferror(reader->file) != 0;
}

int text_reader_open(TextReader* reader, const char* path)
{
    memset(reader, 0, sizeof *reader);
    reader->buffer = (unsigned char*)malloc(2 * READ_BUFFER_SIZE);
    if (reader->buffer == NULL)
        return -1;
    reader->ahead = reader->buffer + READ_BUFFER_SIZE;
    reader->file = fopen(path, "rb");
    if (reader->file == NULL) {
        free(reader->buffer);
        reader->buffer = NULL;
        reader->ahead = NULL;
        return -1;
    }
    reader->size = platform_file_size(path);
    reader->path = path;
    return 0;
}

// The next block of the file, read ahead (the first time: read now):
// swaps it into buffer and returns its length, after asking for the read
// of the block after it. A read that fails sets failed.
static size_t next_block(TextReader* reader)
{
    if (reader->on_demand) {
        size_t n = fread(reader->buffer, 1, READ_BUFFER_SIZE, reader->file);
        if (ferror(reader->file))
            reader->failed = true;
        return n;
    }
    if (!reader->ahead_started) {
        // The first block: the worker starts with it.
        if (!reader->worker_started)
            platform_worker_start(&reader->read_ahead, read_ahead, reader);
        reader->worker_started = true;
        platform_worker_run(&reader->read_ahead);
    }
    platform_worker_wait(&reader->read_ahead);
    size_t n = reader->ahead_length;
    if (reader->ahead_failed)
        reader->failed = true;
    unsigned char* done = reader->buffer;
    reader->buffer = reader->ahead;
    reader->ahead = done;
    reader->ahead_started = n > 0 && !reader->failed;
    if (reader->ahead_started)
        platform_worker_run(&reader->read_ahead);
    return n;
}

// Makes at least one unread byte available; false at the end of the file
// and after a failed read (the bytes of a read that failed are not used).
static bool fill(TextReader* reader)
{
    if (reader->start < reader->end)
        return true;
    if (reader->at_end)
        return false;
    size_t n = next_block(reader);
    reader->buffer_at += (long long)reader->end;
    reader->start = 0;
    reader->end = n;
    if (n == 0 || reader->failed) {
        reader->end = 0;
        reader->at_end = true;
        return false;
    }
    return true;
}

int text_reader_read_line(TextReader* reader, char* out, int size)
{
    size_t room = (size_t)size - 1;
    size_t length = 0;
    while (length < room && fill(reader)) {
        unsigned char* from = reader->buffer + reader->start;
        size_t available = reader->end - reader->start;
        size_t take = available < room - length ? available : room - length;
        unsigned char* newline = (unsigned char*)memchr(from, '\n', take);
        if (newline != NULL)
            take = (size_t)(newline - from) + 1;
        memcpy(out + length, from, take);
        length += take;
        reader->start += take;
        if (newline != NULL) {
            // A CR just before the LF, in this read, belongs to the line end.
            if (length >= 2 && out[length - 2] == '\r') {
                out[length - 2] = '\n';
                length--;
            }
            out[length] = '\0';
            return (int)length;
        }
    }
    if (length == 0) {
        out[0] = '\0';
        return -1;
    }
    // Full: a CR at the limit followed by LF is one line end.
    if (out[length - 1] == '\r' && fill(reader) && reader->buffer[reader->start] == '\n') {
        out[length - 1] = '\n';
        reader->start++;
    }
    out[length] = '\0';
    return (int)length;
}

long long text_reader_position(const TextReader* reader)
{
    return reader->buffer_at + (long long)reader->start;
}

int text_reader_seek(TextReader* reader, long long offset)
{
    if (reader->worker_started)
        platform_worker_stop(&reader->read_ahead);
    reader->worker_started = false;
    reader->on_demand = true;
    reader->ahead_started = false;
    reader->start = 0;
    reader->end = 0;
    reader->buffer_at = offset;
    if (platform_seek(reader->file, offset) != 0) {
        reader->at_end = true;
        reader->failed = true;
        return -1;
    }
    reader->at_end = false;
    clearerr(reader->file);
    return 0;
}

void text_reader_close(TextReader* reader)
{
    if (reader->worker_started)
        platform_worker_stop(&reader->read_ahead);
    if (reader->file != NULL)
        fclose(reader->file);
    free(reader->buffer < reader->ahead ? reader->buffer : reader->ahead);
    memset(reader, 0, sizeof *reader);
}
