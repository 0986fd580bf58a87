// Reading the text file at positions, plain or ebzip (see text_file.h).
#include "dump/text_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "platform/platform.h"

enum {
    RUN_SLICES = 64,       // slices whose index entries are read at once
    RUN_BYTES = 256 << 10, // compressed bytes of a run read at once
};

struct TextFileReader {
    const TextFile* file;
    unsigned char* slice;   // the slice inflated last
    long long slice_at;     // its number, -1 for none
    // A run of slices read at once, as the file holds them one after the
    // other: the first's number, how many, where each begins in the file
    // (and where the last ends), their bytes.
    long long run_first;
    int run_count;
    unsigned long long run_at[RUN_SLICES + 1];
    unsigned char* zipped;  // RUN_BYTES, or slice_size when that is more
    size_t zipped_capacity;
    z_stream stream;
    bool stream_ready;
};

namespace {

unsigned long long big_endian(const unsigned char* p, int count)
{
    unsigned long long value = 0;
    for (int i = 0; i < count; i++)
        value = value << 8 | p[i];
    return value;
}

bool read_exactly(int fd, unsigned long long offset, void* bytes, size_t length)
{
    return platform_read_at(fd, (long long)offset, bytes, length) == (long long)length;
}

// Makes the reader's stream ready for a slice.
bool reset_stream(TextFileReader* reader)
{
    z_stream* stream = &reader->stream;
    if (reader->stream_ready)
        return inflateReset(stream) == Z_OK;
    memset(stream, 0, sizeof *stream);
    reader->stream_ready = inflateInit(stream) == Z_OK;
    return reader->stream_ready;
}

// Inflates the compressed slice of zipped_size bytes at zipped as the library does
// (zlib in pieces of at most EBZIP_INPUT_PIECE bytes, the rest of a piece
// moved to the front of the next), so that it fails where the library
// fails. True when the slice came out whole.
bool inflate_slice_in_pieces(TextFileReader* reader, const unsigned char* zipped,
                             size_t zipped_size)
{
    z_stream* stream = &reader->stream;
    if (!reset_stream(reader))
        return false;
    size_t slice_size = reader->file->slice_size;
    unsigned char piece[EBZIP_INPUT_PIECE];
    size_t copied = 0;
    stream->next_in = piece;
    stream->avail_in = 0;
    stream->next_out = reader->slice;
    stream->avail_out = (uInt)slice_size;
    while (stream->total_out < slice_size) {
        if (stream->avail_in > 0)
            memmove(piece, stream->next_in, stream->avail_in);
        size_t length = zipped_size - stream->total_in < EBZIP_INPUT_PIECE
                            ? zipped_size - stream->total_in - stream->avail_in
                            : EBZIP_INPUT_PIECE - stream->avail_in;
        if (copied + length > zipped_size)
            return false;
        memcpy(piece + stream->avail_in, zipped + copied, length);
        copied += length;
        stream->next_in = piece;
        stream->avail_in += (uInt)length;
        stream->avail_out = (uInt)(slice_size - stream->total_out);
        int result = inflate(stream, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END)
            break;
        // The library would wait for more input for ever.
        if ((result != Z_OK && result != Z_BUF_ERROR) || (result == Z_BUF_ERROR && length == 0))
            return false;
    }
    // Ended short, the library would give the rest of its buffer as it was.
    return stream->total_out == slice_size;
}

// Inflates the compressed slice in one call, and only where that finds
// anything amiss in the pieces of the library's way: a stream that
// inflates whole in one call without an error has none in the part of
// it that the library's calls read, so the library takes it too, and
// gets the same bytes.
bool inflate_slice(TextFileReader* reader, const unsigned char* zipped, size_t zipped_size)
{
    z_stream* stream = &reader->stream;
    size_t slice_size = reader->file->slice_size;
    if (!reset_stream(reader))
        return false;
    stream->next_in = (Bytef*)zipped;
    stream->avail_in = (uInt)zipped_size;
    stream->next_out = reader->slice;
    stream->avail_out = (uInt)slice_size;
    int result = inflate(stream, Z_SYNC_FLUSH);
    if ((result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR)
        && stream->total_out == slice_size)
        return true;
    return inflate_slice_in_pieces(reader, zipped, zipped_size);
}

// Reads the run of slices from first on, up to count of them (at least
// one), as many as RUN_SLICES and the run's bytes allow: their index
// entries in one read, then their bytes in one. Each slice ends after it
// begins and holds at most a slice of bytes, as the library requires.
bool read_run(TextFileReader* reader, long long first, long long count)
{
    reader->run_count = 0;
    const TextFile* file = reader->file;
    int width = file->index_width;
    long long slices = (long long)((file->size + file->slice_size - 1) / file->slice_size);
    if (count > RUN_SLICES)
        count = RUN_SLICES;
    if (count > slices - first)
        count = slices - first;
    if (count < 1)
        count = 1;
    unsigned char index[(RUN_SLICES + 1) * 5];
    if (!read_exactly(file->fd, EBZIP_HEADER_SIZE + (unsigned long long)first * (unsigned)width,
                      index, (size_t)(count + 1) * (size_t)width))
        return false;
    int n = 0;
    reader->run_at[0] = big_endian(index, width);
    for (; n < count; n++) {
        unsigned long long end = big_endian(index + (size_t)(n + 1) * (size_t)width, width);
        if (end <= reader->run_at[n] || end - reader->run_at[n] > file->slice_size)
            return false;
        if (n > 0 && end - reader->run_at[0] > reader->zipped_capacity)
            break;
        reader->run_at[n + 1] = end;
    }
    if (!read_exactly(file->fd, reader->run_at[0], reader->zipped,
                      (size_t)(reader->run_at[n] - reader->run_at[0])))
        return false;
    reader->run_first = first;
    reader->run_count = n;
    return true;
}

// Makes slice number at the one in reader->slice; want: the slices the
// read needs from at on.
bool load_slice(TextFileReader* reader, long long at, long long want)
{
    if (reader->slice_at == at)
        return true;
    reader->slice_at = -1;
    if ((reader->run_count == 0 || at < reader->run_first
         || at >= reader->run_first + reader->run_count)
        && !read_run(reader, at, want))
        return false;
    int i = (int)(at - reader->run_first);
    const unsigned char* zipped = reader->zipped + (reader->run_at[i] - reader->run_at[0]);
    size_t zipped_size = (size_t)(reader->run_at[i + 1] - reader->run_at[i]);
    if (zipped_size == reader->file->slice_size)
        memcpy(reader->slice, zipped, zipped_size);  // stored as it is
    else if (!inflate_slice(reader, zipped, zipped_size))
        return false;
    reader->slice_at = at;
    return true;
}

}  // namespace

TextFileReader* text_file_reader_open(const TextFile* file)
{
    TextFileReader* reader = (TextFileReader*)calloc(1, sizeof *reader);
    if (reader == NULL)
        return NULL;
    reader->file = file;
    reader->slice_at = -1;
    if (file->kind == TEXT_FILE_EBZIP) {
        reader->zipped_capacity = std::max(file->slice_size, (size_t)RUN_BYTES);
        reader->slice = (unsigned char*)malloc(file->slice_size);
        reader->zipped = (unsigned char*)malloc(reader->zipped_capacity);
        if (reader->slice == NULL || reader->zipped == NULL) {
            text_file_reader_close(reader);
            return NULL;
        }
    }
    return reader;
}

void text_file_reader_close(TextFileReader* reader)
{
    if (reader == NULL)
        return;
    if (reader->stream_ready)
        inflateEnd(&reader->stream);
    free(reader->slice);
    free(reader->zipped);
    free(reader);
}

long text_file_read(TextFileReader* reader, unsigned long long pos, unsigned char* bytes,
                    size_t length)
{
    const TextFile* file = reader->file;
    if (pos >= file->size)
        return 0;
    if (length > file->size - pos)
        length = (size_t)(file->size - pos);
    if (file->kind == TEXT_FILE_PLAIN)
        return read_exactly(file->fd, pos, bytes, length) ? (long)length : -1;
    size_t done = 0;
    long long last = (long long)((pos + length - 1) / file->slice_size);
    while (done < length) {
        unsigned long long at = pos + done;
        long long slice = (long long)(at / file->slice_size);
        if (!load_slice(reader, slice, last - slice + 1))
            return -1;
        size_t offset = (size_t)(at % file->slice_size);
        size_t piece = file->slice_size - offset;
        if (piece > length - done)
            piece = length - done;
        memcpy(bytes + done, reader->slice + offset, piece);
        done += piece;
    }
    return (long)length;
}
