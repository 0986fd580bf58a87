// Reading the text file at positions, plain or ebzip (see text_file.h).
#include "dump/text_file.h"

#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "platform/platform.h"

struct TextFileReader {
    const TextFile* file;
    unsigned char* slice;   // the slice inflated last
    long long slice_at;     // its number, -1 for none
    unsigned char* zipped;  // a compressed slice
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

// Inflates the compressed slice of zipped_size bytes as the library does
// (zlib in pieces of at most EBZIP_INPUT_PIECE bytes, the rest of a piece
// moved to the front of the next), so that it fails where the library
// fails. True when the slice came out whole.
bool inflate_slice(TextFileReader* reader, size_t zipped_size)
{
    z_stream* stream = &reader->stream;
    if (!reader->stream_ready) {
        memset(stream, 0, sizeof *stream);
        if (inflateInit(stream) != Z_OK)
            return false;
        reader->stream_ready = true;
    } else if (inflateReset(stream) != Z_OK) {
        return false;
    }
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
        memcpy(piece + stream->avail_in, reader->zipped + copied, length);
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

// Makes slice number at the one in reader->slice.
bool load_slice(TextFileReader* reader, long long at)
{
    if (reader->slice_at == at)
        return true;
    reader->slice_at = -1;
    const TextFile* file = reader->file;
    int width = file->index_width;
    unsigned char index[10];
    if (!read_exactly(file->fd, EBZIP_HEADER_SIZE + (unsigned long long)at * (unsigned)width,
                      index, 2 * (size_t)width))
        return false;
    unsigned long long begin = big_endian(index, width);
    unsigned long long end = big_endian(index + width, width);
    if (end <= begin || end - begin > file->slice_size)
        return false;
    size_t zipped_size = (size_t)(end - begin);
    bool whole = zipped_size == file->slice_size
                     ? read_exactly(file->fd, begin, reader->slice, zipped_size)
                     : read_exactly(file->fd, begin, reader->zipped, zipped_size)
                           && inflate_slice(reader, zipped_size);
    if (whole)
        reader->slice_at = at;
    return whole;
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
        reader->slice = (unsigned char*)malloc(file->slice_size);
        reader->zipped = (unsigned char*)malloc(file->slice_size);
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
    while (done < length) {
        unsigned long long at = pos + done;
        if (!load_slice(reader, (long long)(at / file->slice_size)))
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
