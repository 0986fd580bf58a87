// The recognizer's reference data file from arbitrary bytes: glyph_refs_open
// reads it whole and refuses what does not fit these features with a
// reason; data it takes recognizes bitmaps of both widths without a read
// or a write outside its arrays, whatever its numbers hold.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "glyph/glyph.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    char path[] = "/tmp/fuzz-glyphs-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    bool written = size == 0 || write(fd, data, size) == (ssize_t)size;
    close(fd);
    char error[256];
    GlyphRefs* refs = written ? glyph_refs_open(path, error, sizeof error) : NULL;
    unlink(path);
    if (refs == NULL) {
        if (written && (memchr(error, '\0', sizeof error) == NULL || error[0] == '\0'))
            abort();
        return 0;
    }
    GlyphWork* work = glyph_work_new(refs);
    if (work != NULL) {
        const uint16_t rows[16] = {0x0FF0, 0x0810, 0x0810, 0x0FF0, 0x8001, 0x4002, 0x2004, 0x1008,
                                   0x0810, 0x0420, 0x0240, 0x0180, 0xFFFF, 0, 0, 0x1234};
        for (int width : {16, 8}) {
            GlyphGuess guess;
            glyph_recognize(work, rows, width, &guess);
            if (guess.count < 0 || guess.count > GLYPH_CANDIDATES)
                abort();
        }
    }
    glyph_work_free(work);
    glyph_refs_close(refs);
    return 0;
}
