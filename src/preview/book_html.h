// Reading the dictionary HTML that dictbake writes: its lines, and the
// pieces of markup inside a line of text. Only the markup dictbake itself
// writes is recognised, byte for byte; everything else, a "<script>" that
// came from a dump included, is text.
//
// Lines of the body (after "<dl>"), each ended by "\n":
//   &#x1F02;  &#x1F03;                   marker lines
//   <a name="0000000106F2"></a>         anchor (a position as id)
//   <p>   </p>                          lead-in open and close; "</p>"
//                                       followed by "<p>" starts an
//                                       entry without a term
//   <dt id="000000010762">あめ【雨】</dt>  term
//   <key title="あめ【雨】" type="かな">あめ</key>   key, type かな or 表記
//   <dd><p>                             definition open
//   </p></dd>                           entry close
//   </dl>                               end of the body
//   (anything else)                     text; "" is an empty line
//
// Markup inside text:
//   <br>  <sub> </sub>  <sup> </sup>  <nobr> </nobr>
//   <a href="#000000020000"> </a>       link to a position
//   &#x1f09;&#x00;&#x02;                indent prefix, the indent tag's
//                                       argument (here 2) in hex
//   &#xE000;  &#x21;                    character references
//   &quot; &amp; &apos; &lt; &gt;       entities
//   "\n"                                a line end the converter inserted
//                                       (a soft break)
// Every other byte is Shift_JIS text. "<", "&" and LF never occur as the
// trail byte of a two-byte character, so the text between them is whole.
#ifndef DICTBAKE_PREVIEW_BOOK_HTML_H
#define DICTBAKE_PREVIEW_BOOK_HTML_H

#include <cstddef>
#include <cstdint>

enum { POSITION_ID_LENGTH = 12 };

enum HtmlLineKind {
    LINE_IS_TEXT,
    LINE_IS_EMPTY,
    LINE_IS_START_MARKER,
    LINE_IS_END_MARKER,
    LINE_IS_ANCHOR,
    LINE_IS_P_OPEN,
    LINE_IS_P_CLOSE,
    LINE_IS_ENTRY_CLOSE,
    LINE_IS_TERM,
    LINE_IS_KEY,
    LINE_IS_DD_OPEN,
    LINE_IS_BODY_END,
    LINE_IS_BODY_START,  // "<dl>": the header ends
};

// One line; text and title point into the line given.
struct HtmlLine {
    HtmlLineKind kind;
    char id[POSITION_ID_LENGTH + 1];  // anchors and terms
    const char* text;  // the whole line, a term's heading or a key
    size_t length;
    const char* title;  // keys
    size_t title_length;
    bool kana;  // a key of type かな (else 表記)
};

// Classifies a line of length bytes, without its "\n".
void classify_html_line(const char* line, size_t length, HtmlLine* out);

enum InlineKind {
    INLINE_TEXT,        // Shift_JIS bytes, none of them "<", "&" or LF
    INLINE_CHAR,        // a reference or entity: point
    INLINE_BREAK,       // <br>
    INLINE_SOFT_BREAK,  // "\n"
    INLINE_INDENT,      // indent prefix: number (the tag's argument)
    INLINE_LINK_OPEN,   // id
    INLINE_LINK_CLOSE,
    INLINE_SUB_OPEN,
    INLINE_SUB_CLOSE,
    INLINE_SUP_OPEN,
    INLINE_SUP_CLOSE,
    INLINE_NOBR_OPEN,
    INLINE_NOBR_CLOSE,
};

struct InlinePiece {
    InlineKind kind;
    size_t length;   // bytes of the text the piece takes
    uint32_t point;  // INLINE_CHAR
    long number;     // INLINE_INDENT
    char id[POSITION_ID_LENGTH + 1];  // INLINE_LINK_OPEN
};

// The piece at p, with end the end of the text (p < end). A "<" or "&"
// that begins no markup is one byte of text.
void next_inline_piece(const char* p, const char* end, InlinePiece* piece);

// Plain UTF-8 of a text with inline markup: the characters, references
// as their code points (gaiji as their private-use code points), markup
// and soft breaks left out, a <br> as a space, undecodable bytes and
// control code points as U+FFFD. Writes at most size - 1 bytes, whole
// characters only, and the NUL; returns the length.
size_t plain_text(const char* text, size_t length, char* out, size_t size);

// True for a code point that is shown as an undecodable character: the
// C0 and C1 controls (tab and line end aside) and what UTF-8 cannot carry.
bool is_hidden_point(uint32_t point);

#endif
