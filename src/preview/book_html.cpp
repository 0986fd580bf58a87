// The lines and inline markup of dictbake's HTML; see book_html.h.
#include "preview/book_html.h"

#include <cstring>

#include "sjis/number_fields.h"
#include "sjis/sjis_unicode.h"

// Reads dictbake's HTML back, first by line and then by piece of markup. A whole line is named by
// classify_html_line, which tries the fixed lines first, then an anchor, a term and a key, and
// calls the rest text; the text and title it gives point into the caller's line, while ids are
// copied. Within a text, next_inline_piece takes one piece at p and the caller steps on by
// piece->length, as plain_text does to build UTF-8. Matching goes by pointer and length, so the
// input needs no NUL, and no state is kept between calls.
static bool is_line(const char* line, size_t length, const char* text)
{
    size_t text_length = strlen(text);
    return length == text_length && memcmp(line, text, length) == 0;
}

static bool begins_with(const char* p, size_t length, const char* text)
{
    size_t text_length = strlen(text);
    return length >= text_length && memcmp(p, text, text_length) == 0;
}

// The length test comes first: without it a short p would make p + length - text_length point
// before the text.
static bool ends_with(const char* p, size_t length, const char* text)
{
    size_t text_length = strlen(text);
    return length >= text_length && memcmp(p + length - text_length, text, text_length) == 0;
}

// Twelve upper-case hex digits at p, as dictbake writes a position, copied
// into id. False when p holds anything else.
static bool read_position_id(const char* p, size_t length, char* id)
{
    if (length < POSITION_ID_LENGTH)
        return false;
    for (int i = 0; i < POSITION_ID_LENGTH; i++) {
        char c = p[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    // The id is written only once the twelve digits have passed, so a refusal leaves it as it was;
    // it needs room for the NUL too.
    memcpy(id, p, POSITION_ID_LENGTH);
    id[POSITION_ID_LENGTH] = '\0';
    return true;
}

static const char ANCHOR_OPEN[] = "<a name=\"";
static const char ANCHOR_CLOSE[] = "\"></a>";
static const char TERM_OPEN[] = "<dt id=\"";
static const char TERM_CLOSE[] = "</dt>";
static const char KEY_OPEN[] = "<key title=\"";
static const char KEY_CLOSE[] = "</key>";
static const char KANA_TYPE[] = "\" type=\"かな\">";
static const char NOTATION_TYPE[] = "\" type=\"表記\">";

static bool classify_anchor(const char* line, size_t length, HtmlLine* out)
{
    size_t open = sizeof ANCHOR_OPEN - 1;
    // The length must be exact, 9 + 12 + 6 = 27 bytes, so nothing can stand between the id and the
    // closing tag.
    if (length != open + POSITION_ID_LENGTH + sizeof ANCHOR_CLOSE - 1 ||
        !begins_with(line, length, ANCHOR_OPEN) || !ends_with(line, length, ANCHOR_CLOSE))
        return false;
    return read_position_id(line + open, length - open, out->id);
}

static bool classify_term(const char* line, size_t length, HtmlLine* out)
{
    size_t open = sizeof TERM_OPEN - 1;
    // Where the term's text begins: 8 bytes of opening, 12 of id and 2 for the quote and bracket
    // make 22. A 30-byte line thus holds 30 - 22 - 5 = 3 bytes of text. An empty term is accepted.
    size_t head = open + POSITION_ID_LENGTH + 2;
    size_t close = sizeof TERM_CLOSE - 1;
    if (length < head + close || !begins_with(line, length, TERM_OPEN) ||
        !ends_with(line, length, TERM_CLOSE) || memcmp(line + head - 2, "\">", 2) != 0)
        return false;
    if (!read_position_id(line + open, length - open, out->id))
        return false;
    out->text = line + head;
    out->length = length - head - close;
    return true;
}

// The first " type="かな">" or " type="表記">" of a key line, and which.
static const char* find_key_type(const char* from, const char* end, bool* kana)
{
    size_t type_length = sizeof KANA_TYPE - 1;  // both types are as long
    // A title may itself hold double quotes, so a quote ends it only when a full type follows. The
    // search jumps from quote to quote, and the room left is tested again after each jump, before
    // memcmp reads there.
    for (const char* p = from; p + type_length <= end; p++) {
        p = (const char*)memchr(p, '"', (size_t)(end - p));
        if (p == NULL || p + type_length > end)
            return NULL;
        if (memcmp(p, KANA_TYPE, type_length) == 0 || memcmp(p, NOTATION_TYPE, type_length) == 0) {
            *kana = memcmp(p, KANA_TYPE, type_length) == 0;
            return p;
        }
    }
    return NULL;
}

static bool classify_key(const char* line, size_t length, HtmlLine* out)
{
    size_t open = sizeof KEY_OPEN - 1;
    size_t close = sizeof KEY_CLOSE - 1;
    if (length < open + close || !begins_with(line, length, KEY_OPEN) ||
        !ends_with(line, length, KEY_CLOSE))
        return false;
    const char* end = line + length - close;
    const char* type = find_key_type(line + open, end, &out->kana);
    if (type == NULL)
        return false;
    out->title = line + open;
    // The type begins with the quote that closes the title, so the title stops just before it. The
    // text follows the type, and as find_key_type matches only within end, its length cannot fall
    // below zero.
    out->title_length = (size_t)(type - out->title);
    out->text = type + sizeof KANA_TYPE - 1;
    out->length = (size_t)(end - out->text);
    return true;
}

void classify_html_line(const char* line, size_t length, HtmlLine* out)
{
    // Fields that the kind found does not use stay zero. The classifiers below write to out only
    // when they match, so a failed try leaves nothing behind for the next.
    memset(out, 0, sizeof *out);
    out->text = line;
    out->length = length;
    static const struct {
        const char* text;
        HtmlLineKind kind;
    } FIXED_LINES[] = {
        {"&#x1F02;", LINE_IS_START_MARKER}, {"&#x1F03;", LINE_IS_END_MARKER},
        {"<p>", LINE_IS_P_OPEN},            {"</p>", LINE_IS_P_CLOSE},
        {"</p></dd>", LINE_IS_ENTRY_CLOSE}, {"<dd><p>", LINE_IS_DD_OPEN},
        {"</dl>", LINE_IS_BODY_END},        {"<dl>", LINE_IS_BODY_START},
    };
    if (length == 0) {
        out->kind = LINE_IS_EMPTY;
        return;
    }
    for (const auto& fixed : FIXED_LINES) {
        if (is_line(line, length, fixed.text)) {
            out->kind = fixed.kind;
            return;
        }
    }
    if (classify_anchor(line, length, out))
        out->kind = LINE_IS_ANCHOR;
    else if (classify_term(line, length, out))
        out->kind = LINE_IS_TERM;
    else if (classify_key(line, length, out))
        out->kind = LINE_IS_KEY;
    else {
        out->kind = LINE_IS_TEXT;
        out->text = line;
        out->length = length;
    }
}

// Markup that stands for itself, matched byte for byte.
static const struct {
    // No string here is the beginning of another, so their order does not matter.
    const char* text;
    InlineKind kind;
} FIXED_MARKUP[] = {
    {"<br>", INLINE_BREAK},         {"<sub>", INLINE_SUB_OPEN},   {"</sub>", INLINE_SUB_CLOSE},
    {"<sup>", INLINE_SUP_OPEN},     {"</sup>", INLINE_SUP_CLOSE}, {"<nobr>", INLINE_NOBR_OPEN},
    {"</nobr>", INLINE_NOBR_CLOSE}, {"</a>", INLINE_LINK_CLOSE},
};

static const struct {
    const char* text;
    uint32_t point;
} ENTITIES[] = {
    {"&quot;", '"'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'},
};

static const char LINK_OPEN[] = "<a href=\"#";
// Matched byte for byte, so the digits of 1f09 must be lower case here, unlike those of the start
// and end markers.
static const char INDENT_PREFIX[] = "&#x1f09;&#x00;&#x";

// A hex number of 1 to max_digits digits at p, ended by ";" within end:
// the bytes taken up to and including the ";", or 0.
static size_t hex_reference(const char* p, const char* end, int max_digits, uint32_t* value)
{
    uint32_t number = 0;
    int digits = 0;
    // Reads up to one digit past the limit, so that a number too long is refused and not cut
    // short. With "41;" the value is 4 * 16 + 1 = 65 and 3 bytes are taken.
    while (p + digits < end && digits <= max_digits && sjis_hex_digit_value(p[digits]) >= 0)
        number = number * 16 + (uint32_t)sjis_hex_digit_value(p[digits++]);
    if (digits == 0 || digits > max_digits || p + digits >= end || p[digits] != ';')
        return 0;
    *value = number;
    return (size_t)digits + 1;
}

static bool markup_piece(const char* p, size_t left, InlinePiece* piece)
{
    for (const auto& markup : FIXED_MARKUP) {
        if (begins_with(p, left, markup.text)) {
            piece->kind = markup.kind;
            piece->length = strlen(markup.text);
            return true;
        }
    }
    size_t open = sizeof LINK_OPEN - 1;
    // The id may be filled in even when the closing quote and bracket then fail to match, so it
    // means something only for INLINE_LINK_OPEN.
    if (begins_with(p, left, LINK_OPEN) && left >= open + POSITION_ID_LENGTH + 2 &&
        read_position_id(p + open, left - open, piece->id) &&
        memcmp(p + open + POSITION_ID_LENGTH, "\">", 2) == 0) {
        piece->kind = INLINE_LINK_OPEN;
        piece->length = open + POSITION_ID_LENGTH + 2;
        return true;
    }
    return false;
}

static bool reference_piece(const char* p, const char* end, InlinePiece* piece)
{
    size_t left = (size_t)(end - p);
    size_t prefix = sizeof INDENT_PREFIX - 1;
    uint32_t value;
    // Must come before the general reference below, which would take the leading "&#x1f09;" as a
    // character of its own. For "&#x1f09;&#x00;&#x02;" the number is 2 and the length 17 + 3 = 20.
    if (begins_with(p, left, INDENT_PREFIX)) {
        size_t taken = hex_reference(p + prefix, end, 8, &value);
        if (taken > 0) {
            piece->kind = INLINE_INDENT;
            piece->number = (long)value;
            piece->length = prefix + taken;
            return true;
        }
    }
    for (const auto& entity : ENTITIES) {
        if (begins_with(p, left, entity.text)) {
            piece->kind = INLINE_CHAR;
            piece->point = entity.point;
            piece->length = strlen(entity.text);
            return true;
        }
    }
    if (begins_with(p, left, "&#x")) {
        // Six digits can name values past 0x10FFFF; they are passed on as they are, and
        // append_point replaces them.
        size_t taken = hex_reference(p + 3, end, 6, &value);
        if (taken > 0) {
            piece->kind = INLINE_CHAR;
            piece->point = value;
            piece->length = 3 + taken;
            return true;
        }
    }
    return false;
}

// Needs p < end, since the first byte is read at once. The piece is at least one byte long, so a
// caller stepping by its length reaches the end.
void next_inline_piece(const char* p, const char* end, InlinePiece* piece)
{
    piece->kind = INLINE_TEXT;
    piece->point = 0;
    piece->number = 0;
    if (*p == '\n') {
        piece->kind = INLINE_SOFT_BREAK;
        piece->length = 1;
        return;
    }
    if (*p == '<' && markup_piece(p, (size_t)(end - p), piece))
        return;
    if (*p == '&' && reference_piece(p, end, piece))
        return;
    // Stopping at single bytes cannot split a Shift_JIS character: the second byte of a pair is
    // 0x40 or above, and these three are below that.
    const char* q = p + 1;  // a "<" or "&" of no markup is one byte of text
    while (q < end && *q != '<' && *q != '&' && *q != '\n')
        q++;
    piece->length = (size_t)(q - p);
}

// Control characters other than tab and newline, surrogates, and values beyond Unicode:
// append_point and plain_text show U+FFFD in their place.
bool is_hidden_point(uint32_t point)
{
    if (point < 0x20)
        return point != '\t' && point != '\n';
    return (point >= 0x7F && point <= 0x9F) || (point >= 0xD800 && point <= 0xDFFF) ||
           point > 0x10FFFF;
}

// Appends a code point if it fits with the NUL.
static size_t append_point(uint32_t point, char* out, size_t used, size_t size)
{
    char bytes[4];
    int length = utf8_encode(is_hidden_point(point) ? 0xFFFD : point, bytes);
    // A character that does not fit is left out whole, never cut, and used stays put. One byte is
    // kept back for the NUL that plain_text adds.
    if (used + (size_t)length + 1 > size)
        return used;
    memcpy(out + used, bytes, (size_t)length);
    return used + (size_t)length;
}

// The size must be at least 1, for the NUL. Breaks become a space, while other tags, indents and
// soft breaks add nothing: "a<br>b&amp;<sub>2</sub>" gives "a b&2" and returns 5, the NUL not
// counted.
size_t plain_text(const char* text, size_t length, char* out, size_t size)
{
    const char* end = text + length;
    size_t used = 0;
    for (const char* p = text; p < end;) {
        InlinePiece piece;
        next_inline_piece(p, end, &piece);
        if (piece.kind == INLINE_TEXT) {
            const unsigned char* q = (const unsigned char*)p;
            const unsigned char* run_end = q + piece.length;
            while (q < run_end) {
                char bytes[8];
                int taken;
                int got = sjis_to_utf8(q, (size_t)(run_end - q), bytes, &taken);
                // Bytes that give no UTF-8 show as U+FFFD, as does a hidden control character. A
                // result of one byte is ASCII, so the source byte can be tested as its code point.
                if (got == 0 || (got == 1 && is_hidden_point(*q))) {
                    used = append_point(0xFFFD, out, used, size);
                } else if (used + (size_t)got + 1 <= size) {
                    memcpy(out + used, bytes, (size_t)got);
                    used += (size_t)got;
                }
                q += taken;
            }
        } else if (piece.kind == INLINE_CHAR) {
            used = append_point(piece.point, out, used, size);
        } else if (piece.kind == INLINE_BREAK) {
            used = append_point(' ', out, used, size);
        }
        p += piece.length;
    }
    out[used] = '\0';
    return used;
}
