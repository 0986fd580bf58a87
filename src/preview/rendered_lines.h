// Lines of dictbake's HTML rendered ahead of the page pass, by the workers
// of a chunked pass over the file: each line is classified (book_html.h),
// its text turned into a stream of pieces whose text runs are already
// escaped UTF-8, and a key's plain, title and folded texts made. The page
// pass takes the lines in file order and only puts them together, which
// needs the state of the pages (which element is open, where an entry
// is, what was counted).
//
// A line in a batch: a RenderedLine, then its bytes as read (kept for the
// lines the page pass joins), its pieces, and for keys the plain key, the
// plain title and the folded key, each terminated. Pieces:
//   RUN n bytes | CHAR point | UNDECODABLE n bytes | BREAK | INDENT n |
//   LINK_OPEN id | LINK_CLOSE | SUB_OPEN ... NOBR_CLOSE
// as a kind byte and its fields.
#ifndef DICTBAKE_PREVIEW_RENDERED_LINES_H
#define DICTBAKE_PREVIEW_RENDERED_LINES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/chunked_pass.h"
#include "preview/book_html.h"

enum {
    RAW_READ_SIZE = 1 << 17,  // a read of a line; a longer one comes in pieces
    RENDER_TEXT_SIZE = 1024,  // a plain key, title or folded key
};

enum PieceKind : unsigned char {
    PIECE_RUN,          // uint32 length, escaped UTF-8
    PIECE_CHAR,         // uint32 code point (a reference or entity)
    PIECE_UNDECODABLE,  // uint8 length (1 or 2), the bytes
    PIECE_BREAK,
    PIECE_INDENT,  // int32 the indent tag's argument
    PIECE_LINK_OPEN,  // POSITION_ID_LENGTH bytes
    PIECE_LINK_CLOSE,
    PIECE_SUB_OPEN,
    PIECE_SUB_CLOSE,
    PIECE_SUP_OPEN,
    PIECE_SUP_CLOSE,
    PIECE_NOBR_OPEN,
    PIECE_NOBR_CLOSE,
};

struct RenderedLine {
    uint32_t size;  // bytes of the line in the batch, its texts included
    HtmlLineKind kind;
    bool ended;      // the read ended with the line end
    bool continued;  // a piece of a line that an earlier read began: text
    bool kana;       // a key of type かな
    bool raw_only;   // too large for a batch rendered: the page pass renders it
    char id[POSITION_ID_LENGTH + 1];
    uint32_t raw_length;
    uint32_t pieces_length;  // of the text, the heading or the key
    uint32_t plain_length;   // plain key, or a term's plain heading
    uint32_t title_length;   // plain title of a key
    uint32_t folded_length;  // folded key
};

inline const char* line_raw(const RenderedLine* line)
{
    return (const char*)(line + 1);
}
inline const unsigned char* line_pieces(const RenderedLine* line)
{
    return (const unsigned char*)line_raw(line) + line->raw_length + 1;
}
inline const char* line_plain(const RenderedLine* line)
{
    return (const char*)line_pieces(line) + line->pieces_length;
}
inline const char* line_title(const RenderedLine* line)
{
    return line_plain(line) + line->plain_length + 1;
}
inline const char* line_folded(const RenderedLine* line)
{
    return line_title(line) + line->title_length + 1;
}

// The plain text made last of a title or heading, and the bytes it was
// made of: the keys of an entry share their title, and its term the same
// heading, so most are made once.
struct PlainCache {
    char source[RENDER_TEXT_SIZE];
    size_t source_length;  // 0: nothing kept
    char plain[RENDER_TEXT_SIZE];
    size_t plain_length;
};

// Renders one line of length bytes (its "\n" left out) into out, room
// bytes; continued: a piece of a line that goes on from the last read.
// cache, when given, keeps the plain title or heading made last. Returns
// the bytes stored, or 0 when they do not fit.
size_t render_html_line(const char* text, size_t length, bool ended, bool continued, char* out,
                        size_t room, PlainCache* cache = NULL);

// Reads a piece at p: its kind, and where the next begins.
struct Piece {
    PieceKind kind;
    const char* bytes;  // RUN, UNDECODABLE, LINK_OPEN
    uint32_t length;    // RUN, UNDECODABLE
    uint32_t point;     // CHAR
    int32_t number;     // INDENT
};
inline const unsigned char* next_piece(const unsigned char* p, Piece* piece)
{
    piece->kind = (PieceKind)*p++;
    piece->bytes = NULL;
    piece->length = 0;
    piece->point = 0;
    piece->number = 0;
    switch (piece->kind) {
    case PIECE_RUN:
        memcpy(&piece->length, p, sizeof piece->length);
        piece->bytes = (const char*)p + sizeof piece->length;
        return p + sizeof piece->length + piece->length;
    case PIECE_CHAR:
        memcpy(&piece->point, p, sizeof piece->point);
        return p + sizeof piece->point;
    case PIECE_UNDECODABLE:
        piece->length = *p;
        piece->bytes = (const char*)p + 1;
        return p + 1 + piece->length;
    case PIECE_INDENT:
        memcpy(&piece->number, p, sizeof piece->number);
        return p + sizeof piece->number;
    case PIECE_LINK_OPEN:
        piece->bytes = (const char*)p;
        return p + POSITION_ID_LENGTH;
    default: return p;
    }
}


const RenderedLine* first_rendered_line(const ChunkBatch* batch);
const RenderedLine* next_rendered_line(const ChunkBatch* batch, const RenderedLine* line);

// A worker's line: read into raw, rendered into the batch; kept when the
// batch has no room.
struct LineRenderer {
    char raw[RAW_READ_SIZE + 1];
    int length;
    bool continued;  // the line read last goes on
    PlainCache titles;
};

// Starts rendering the lines of a chunked pass opened on the HTML file,
// each of its workers over one of renderers (one for each worker, the
// caller's until the pass ends).
void start_rendering(ChunkedPass* pass, LineRenderer* renderers);

#endif
