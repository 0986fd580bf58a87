// Rendering the lines of dictbake's HTML on the workers; see
// rendered_lines.h.
#include "preview/rendered_lines.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "preview/preview.h"
#include "preview/search_index.h"
#include "sjis/sjis_unicode.h"

// Renders lines of the HTML file into self-contained records packed one after another in a chunk
// batch. render_line, the callback of the chunked pass, reads a line into its worker's buffer and
// hands it to render_html_line, which classifies it and writes header, raw bytes, pieces and plain
// texts through a Cursor. A line too large even for an empty batch goes to store_raw; one that
// merely finds the batch too full is kept for the next. Each worker has its own LineRenderer, so
// the continued flag and the title cache are not shared.
static_assert(sizeof(RenderedLine) + RAW_READ_SIZE + 16 <= CHUNK_BATCH_SIZE,
              "an empty batch holds any read of a line, unrendered");

// Where the rendering writes; full once something did not fit.
struct Cursor {
    char* p;
    char* end;
    bool full;
};

// Writes all of the bytes or none. Once full is set, later and smaller writes are refused too, so
// nothing lands after a gap; callers may go on writing and test full once at the end.
static void put(Cursor* c, const void* bytes, size_t length)
{
    if (c->full || (size_t)(c->end - c->p) < length) {
        c->full = true;
        return;
    }
    memcpy(c->p, bytes, length);
    c->p += length;
}

static void put_kind(Cursor* c, PieceKind kind)
{
    put(c, &kind, 1);
}

static void put_u32(Cursor* c, uint32_t value)
{
    put(c, &value, sizeof value);
}

// The escape of an ASCII byte of book text, NULL when it stands for
// itself; controls become a space.
static const char* ascii_escape(unsigned char c)
{
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return c < 0x20 || c == 0x7F ? " " : NULL;
    }
}

// Shift_JIS text as RUN pieces of escaped UTF-8, split by an UNDECODABLE
// piece at each byte sequence that is no character.
static void put_text(Cursor* c, const char* text, size_t length)
{
    const unsigned char* p = (const unsigned char*)text;
    const unsigned char* end = p + length;
    while (p < end && !c->full) {
        put_kind(c, PIECE_RUN);
        // The length of the run is known only after its end, so a zero holds its place and is
        // overwritten below. Text that begins with undecodable bytes gives a run of length 0.
        char* length_at = c->p;
        put_u32(c, 0);
        char* start = c->p;
        int taken = 0;
        while (p < end) {
            // sjis_to_utf8 is told no size for its output, so the room is checked before each
            // character. The longest escape, "&quot;", takes 6 bytes and fits as well.
            if ((size_t)(c->end - c->p) < 8) {
                c->full = true;
                return;
            }
            if (*p < 0x80) {
                const char* escape = ascii_escape(*p);
                if (escape == NULL)
                    *c->p++ = (char)*p;
                else
                    put(c, escape, strlen(escape));
                p++;
                continue;
            }
            // A result of 0 means no character at p; taken then still holds the length of the bad
            // bytes, which the UNDECODABLE piece after the loop needs.
            int got = sjis_to_utf8(p, (size_t)(end - p), c->p, &taken);
            if (got == 0)
                break;
            c->p += got;
            p += taken;
        }
        if (c->full)
            return;
        uint32_t run = (uint32_t)(c->p - start);
        memcpy(length_at, &run, sizeof run);
        if (p < end) {  // an undecodable character of taken bytes
            put_kind(c, PIECE_UNDECODABLE);
            unsigned char count = (unsigned char)taken;
            put(c, &count, 1);
            put(c, p, (size_t)taken);
            p += taken;
        }
    }
}

static PieceKind piece_of(InlineKind kind)
{
    switch (kind) {
    case INLINE_BREAK: return PIECE_BREAK;
    case INLINE_LINK_CLOSE: return PIECE_LINK_CLOSE;
    case INLINE_SUB_OPEN: return PIECE_SUB_OPEN;
    case INLINE_SUB_CLOSE: return PIECE_SUB_CLOSE;
    case INLINE_SUP_OPEN: return PIECE_SUP_OPEN;
    case INLINE_SUP_CLOSE: return PIECE_SUP_CLOSE;
    case INLINE_NOBR_OPEN: return PIECE_NOBR_OPEN;
    case INLINE_NOBR_CLOSE: return PIECE_NOBR_CLOSE;
    default: return PIECE_BREAK;
    }
}

// The pieces of a text with inline markup; soft breaks are left out.
static void put_pieces(Cursor* c, const char* text, size_t length)
{
    const char* end = text + length;
    for (const char* p = text; p < end && !c->full;) {
        InlinePiece piece;
        next_inline_piece(p, end, &piece);
        switch (piece.kind) {
        case INLINE_TEXT: put_text(c, p, piece.length); break;
        case INLINE_CHAR:
            put_kind(c, PIECE_CHAR);
            put_u32(c, piece.point);
            break;
        case INLINE_SOFT_BREAK: break;
        case INLINE_INDENT:
            put_kind(c, PIECE_INDENT);
            // next_piece reads the field back as int32_t, so 2147483648 would come out negative;
            // it is held at 2147483647.
            put_u32(c, (uint32_t)(piece.number > INT32_MAX ? INT32_MAX : piece.number));
            break;
        case INLINE_LINK_OPEN:
            put_kind(c, PIECE_LINK_OPEN);
            put(c, piece.id, POSITION_ID_LENGTH);
            break;
        default: put_kind(c, piece_of(piece.kind)); break;
        }
        p += piece.length;
    }
}

// Tabs and line feeds (from references such as "&#x0A;") would end a
// field or a line of the records: they become spaces.
static void flatten(char* text)
{
    for (char* p = text; *p != '\0'; p++)
        if (*p == '\t' || *p == '\n')
            *p = ' ';
}

// A plain text, terminated, after the pieces; returns its length.
static uint32_t put_plain(Cursor* c, const char* text, size_t length)
{
    char plain[RENDER_TEXT_SIZE];
    size_t plain_length = plain_text(text, length, plain, sizeof plain);
    flatten(plain);
    put(c, plain, plain_length + 1);
    return (uint32_t)plain_length;
}

// put_plain of a title or heading, taken from the cache when it was made
// of the same bytes last.
static uint32_t put_cached_plain(Cursor* c, const char* text, size_t length, PlainCache* cache)
{
    // An empty text must not reach the cache: after start_rendering source_length is 0, so it
    // would match there and put a plain text that was never made. A text longer than source cannot
    // be kept for the comparison.
    if (cache == NULL || length == 0 || length > sizeof cache->source)
        return put_plain(c, text, length);
    if (length != cache->source_length || memcmp(text, cache->source, length) != 0) {
        cache->plain_length = plain_text(text, length, cache->plain, sizeof cache->plain);
        flatten(cache->plain);
        memcpy(cache->source, text, length);
        cache->source_length = length;
    }
    put(c, cache->plain, cache->plain_length + 1);
    return (uint32_t)cache->plain_length;
}

size_t render_html_line(const char* text, size_t length, bool ended, bool continued, char* out,
                        size_t room, PlainCache* cache)
{
    if (room < sizeof(RenderedLine) + 8)
        return 0;
    RenderedLine* line = (RenderedLine*)out;
    memset(line, 0, sizeof *line);
    HtmlLine parsed;
    // A piece from the middle of a line must not be classified, since it might happen to begin
    // like a term or a key. It is taken whole as text.
    if (continued) {
        memset(&parsed, 0, sizeof parsed);
        parsed.kind = LINE_IS_TEXT;
        parsed.text = text;
        parsed.length = length;
    } else {
        classify_html_line(text, length, &parsed);
    }
    line->kind = parsed.kind;
    line->ended = ended;
    line->continued = continued;
    line->kana = parsed.kana;
    memcpy(line->id, parsed.id, sizeof line->id);

    Cursor c = {out + sizeof *line, out + room, false};
    put(&c, text, length);
    put(&c, "", 1);
    line->raw_length = (uint32_t)length;
    char* pieces = c.p;
    if (parsed.kind == LINE_IS_TEXT || parsed.kind == LINE_IS_TERM || parsed.kind == LINE_IS_KEY)
        put_pieces(&c, parsed.text, parsed.length);
    line->pieces_length = (uint32_t)(c.p - pieces);
    // A term has no title or folded key, but line_title and line_folded step over terminators, so
    // two empty texts follow the heading.
    if (parsed.kind == LINE_IS_TERM) {
        line->plain_length = put_cached_plain(&c, parsed.text, parsed.length, cache);
        put(&c, "", 1);
        put(&c, "", 1);
    } else if (parsed.kind == LINE_IS_KEY) {
        char* plain = c.p;
        line->plain_length = put_plain(&c, parsed.text, parsed.length);
        // Only the title goes through the cache; the key would push out the title that the next
        // key of the entry is likely to share.
        line->title_length = put_cached_plain(&c, parsed.title, parsed.title_length, cache);
        // fold_search_text reads the plain key where it was just written in out, so it is called
        // only if that write fitted.
        char folded[RENDER_TEXT_SIZE * 2];
        if (!c.full)
            fold_search_text(plain, folded, sizeof folded);
        else
            folded[0] = '\0';
        line->folded_length = (uint32_t)strlen(folded);
        put(&c, folded, line->folded_length + 1);
    } else {
        put(&c, "\0\0", 3);
    }
    if (c.full)
        return 0;
    size_t size = (size_t)(c.p - out);
    // Rounded up so that the next record in the batch starts aligned: with an alignment of 4, 61
    // bytes become 64. The padding can pass room even when the texts fitted, hence the second
    // test.
    size = (size + alignof(RenderedLine) - 1) / alignof(RenderedLine) * alignof(RenderedLine);
    if (size > room)
        return 0;
    line->size = (uint32_t)size;
    return size;
}

const RenderedLine* first_rendered_line(const ChunkBatch* batch)
{
    return batch->used > 0 ? (const RenderedLine*)batch->bytes : NULL;
}

const RenderedLine* next_rendered_line(const ChunkBatch* batch, const RenderedLine* line)
{
    const char* next = (const char*)line + line->size;
    return next < batch->bytes + batch->used ? (const RenderedLine*)next : NULL;
}

// A line whose rendering does not fit an empty batch: its bytes alone,
// for the page pass to render. Returns the bytes stored.
static size_t store_raw(const char* text, size_t length, bool ended, bool continued, char* out)
{
    // No room is passed: the caller gives an empty batch, and the assertion at the top covers the
    // header, a full read, the 4 terminators and the padding.
    RenderedLine* line = (RenderedLine*)out;
    memset(line, 0, sizeof *line);
    line->kind = LINE_IS_TEXT;
    line->ended = ended;
    line->continued = continued;
    line->raw_only = true;
    line->raw_length = (uint32_t)length;
    char* p = out + sizeof *line;
    memcpy(p, text, length);
    memset(p + length, 0, 4);  // the raw text's and three empty texts' ends
    size_t size = sizeof *line + length + 4;
    size = (size + alignof(RenderedLine) - 1) / alignof(RenderedLine) * alignof(RenderedLine);
    line->size = (uint32_t)size;
    return size;
}

static ChunkLine render_line(void* state, TextReader* reader, ChunkBatch* batch, bool kept,
                             bool* line_ended)
{
    LineRenderer* renderer = (LineRenderer*)state;
    bool continued = renderer->continued;
    // A kept line is still in raw from the call that found no room; reading again would lose it.
    if (!kept) {
        renderer->length = text_reader_read_line(reader, renderer->raw, sizeof renderer->raw);
        if (renderer->length < 0)
            return CHUNK_LINE_END;
    }
    int length = renderer->length;
    bool ended = length > 0 && renderer->raw[length - 1] == '\n';
    size_t stored = render_html_line(renderer->raw, (size_t)length - (ended ? 1 : 0), ended,
                                     continued, batch->bytes + batch->used,
                                     CHUNK_BATCH_SIZE - batch->used, &renderer->titles);
    *line_ended = ended;
    // An empty batch is the most room there is, so another try would fail the same way; the bytes
    // are stored unrendered instead.
    if (stored == 0 && batch->used == 0)
        stored = store_raw(renderer->raw, (size_t)length - (ended ? 1 : 0), ended, continued,
                           batch->bytes);
    // Neither batch->used nor renderer->continued has changed, so the retry renders the line as
    // this call did.
    if (stored == 0)
        return CHUNK_LINE_NO_ROOM;
    batch->used += stored;
    renderer->continued = !ended;
    return CHUNK_LINE_STORED;
}

void start_rendering(ChunkedPass* pass, LineRenderer* renderers)
{
    assert(pass->worker_count <= CHUNK_WORKERS_MAX);
    void* states[CHUNK_WORKERS_MAX];
    for (int w = 0; w < pass->worker_count; w++) {
        renderers[w].continued = false;
        renderers[w].titles.source_length = 0;
        states[w] = &renderers[w];
    }
    chunked_pass_start(pass, 0, render_line, states);
}
