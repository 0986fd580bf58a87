// Shift_JIS scanning, copying and mapping over NUL-terminated byte texts.
//
// Character model: a byte below 0x80 is a one-byte character; a byte of
// 0x80 or above leads a two-byte character and takes the next byte with
// it, whatever its value (so 0xA1..0xDF too). ASCII delimiters are only
// compared at the first byte of a character: the trail byte of ゾ
// (0x83 0x5D) never ends a search for "]".
//
// Nothing here reads past the terminator: a lead byte directly before
// the NUL is taken alone and the scan ends at the NUL. None of these
// functions allocates, keeps state or knows the size of a destination:
// the caller provides room for everything copied plus the terminator.
#ifndef DICTBAKE_SJIS_H
#define DICTBAKE_SJIS_H

#include <cstddef>

// Length of a control tag such as "<1F41>".
enum { SJIS_TAG_SIZE = 6 };

// True when c leads a two-byte character.
inline bool sjis_is_lead_byte(char c)
{
    return (unsigned char)c >= 0x80;
}

// Length of the character at p: 2 for a lead byte with its trail, 1 for
// a one-byte character or a lead byte cut off by the terminator.
inline int sjis_char_length(const char* p)
{
    return sjis_is_lead_byte(p[0]) && p[1] != '\0' ? 2 : 1;
}

// True when text begins with prefix (compared byte by byte up to the end
// of prefix, so never past text's terminator).
inline bool sjis_starts_with(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; text++, prefix++)
        if (*text != *prefix)
            return false;
    return true;
}

// True when p begins with the six bytes of tag (the comparison stops at
// the first difference, so at p's terminator too).
inline bool sjis_begins_tag(const char* p, const char* tag)
{
    for (int i = 0; i < SJIS_TAG_SIZE; i++)
        if (p[i] != tag[i])
            return false;
    return true;
}

// True when the six bytes of a tag at p are all there.
inline bool sjis_tag_complete(const char* p)
{
    return p[1] != '\0' && p[2] != '\0' && p[3] != '\0' && p[4] != '\0' && p[5] != '\0';
}

// True when the tag at p and the argument tag after it are all there.
inline bool sjis_argument_complete(const char* p)
{
    return sjis_tag_complete(p) && p[SJIS_TAG_SIZE] != '\0' && sjis_tag_complete(p + SJIS_TAG_SIZE);
}

// Value of the two hex digits at p (either case). A byte that is not a
// hex digit sets the value so far to 0: "G5" is 5, "5G" is 0. A NUL in
// the first place gives 0 and the second byte is not read.
int sjis_hex_pair(const char* p);

// First byte at or after p that is neither space nor tab.
const char* sjis_skip_blanks(const char* p);

// Position just after the first c (an ASCII character, compared only at
// first bytes), or the position of the terminator.
const char* sjis_find_char_after(const char* p, char c);

// Position just after the first occurrence of pattern (plain bytewise
// search), or the position of the terminator.
const char* sjis_skip_past(const char* p, const char* pattern);

// Position of the terminator.
const char* sjis_text_end(const char* p);

// Copies source without its terminator to dest; returns the position
// after the last byte copied. Writes no terminator.
char* sjis_append_text(char* dest, const char* source);

// ASCII code (0x20..0x7E) of the full-width character at p, or -1 when it
// has none. Only leads 0x81 (punctuation table) and 0x82 (digits and
// letters) map.
int sjis_fullwidth_to_ascii(const char* p);

// Copies whole characters from source to dest up to the terminator, CR,
// LF or (tested at first bytes) any character of stops; terminates dest
// and returns the source position where copying stopped. A lone lead
// byte before the terminator is copied alone.
const char* sjis_copy_until_any(const char* source, char* dest, const char* stops);

// The same with one stop character.
const char* sjis_copy_until_char(const char* source, char* dest, char stop);

// 1 when text is only hiragana, katakana (up to ヶ) and ー, else 0. The
// empty text gives 1; a lone lead byte at the end gives 0.
int sjis_is_all_kana(const char* text);

#endif
