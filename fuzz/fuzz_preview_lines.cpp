// The preview's rendering of dictbake's HTML lines on arbitrary bytes:
// a line is stored whole or not at all, its pieces stay inside what was
// stored, and a room of eleven bytes a byte (and 64 KiB) always holds it:
// a bare "&" or "'" is a piece of its own, five bytes escaped after the
// five of the piece's head, besides its byte as read. tools/fuzz.sh runs
// it with inputs as long as the longest read of a line.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "preview/rendered_lines.h"

static void check_rendered(const std::vector<char>& out, size_t stored)
{
    const RenderedLine* line = (const RenderedLine*)out.data();
    if (line->size != stored || stored > out.size())
        abort();
    const unsigned char* pieces = line_pieces(line);
    const unsigned char* end = pieces + line->pieces_length;
    for (const unsigned char* p = pieces; p < end;) {
        Piece piece;
        p = next_piece(p, &piece);
        if (p > end || (piece.kind == PIECE_UNDECODABLE && (piece.length < 1 || piece.length > 2)))
            abort();
    }
    if (strlen(line_plain(line)) != line->plain_length ||
        strlen(line_title(line)) != line->title_length ||
        strlen(line_folded(line)) != line->folded_length)
        abort();
    if (line_folded(line) + line->folded_length + 1 > out.data() + stored)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 2 || size - 2 > RAW_READ_SIZE)
        return 0;
    size_t small_room = (size_t)data[0] * 16;  // also rooms too small for the line
    bool continued = (data[1] & 1) != 0;
    bool ended = (data[1] & 2) != 0;
    const char* text = (const char*)data + 2;
    size_t length = size - 2;

    std::vector<char> out(11 * length + (1 << 16));
    size_t stored = render_html_line(text, length, ended, continued, out.data(), out.size());
    if (stored == 0)
        abort();
    check_rendered(out, stored);

    std::vector<char> small(small_room + sizeof(RenderedLine));
    stored = render_html_line(text, length, ended, continued, small.data(), small.size());
    if (stored != 0)
        check_rendered(small, stored);
    return 0;
}
