// The search over every key, and the link check: both from the records of
// the page pass, sorted.
//
// search/index.js:   var PREVIEW_SEARCH = {shardSize: 1000,
//                      firsts: ["あめ", ...],    the first folded key of
//                                               each shard
//                      keys: N, folds: {"é": "e", ...}};
//                                               the keys, and the code
//                                               points that fold to other
//                                               than one code point
// search/s0001.js:   previewShard(1, [["あめ","k",1,"000000010762","あめ【雨】"], ...]);
//                    key, kind (k kana, h written form, a Latin, A AUTOKANA
//                    kana), page, entry id, title; in the order of the
//                    folded keys
// Shard n holds the rows from (n - 1) x shardSize on. A query is folded
// the same way; the rows that begin with it lie between the first row
// not below it and the first not below the least text above every text
// that begins with it: each found in the shard its firsts name, loaded
// through a script element, which gives the count of the hits; the hits
// are shown a page at a time. Folding: full-width ASCII to ASCII, A-Z to
// a-z, katakana to hiragana, then the folds (Latin letters with
// diacritics to the letters without, combining marks to nothing), and a
// gaiji whose character is sure (preview/gaiji_guesses.h) to the fold of
// that character; search.js does the same, with the folds of index.js
// and the characters of gaiji.js.
#ifndef DICTBAKE_PREVIEW_SEARCH_INDEX_H
#define DICTBAKE_PREVIEW_SEARCH_INDEX_H

#include <cstddef>

#include "preview/preview.h"

enum { SHARD_KEYS = 1000, SORT_MEMORY = 32 << 20, TOC_LIMIT = 4096 };

// The folded form of a UTF-8 text, into out (size bytes, terminated,
// whole characters only).
void fold_search_text(const char* text, char* out, size_t size);

// One row of the contents: a first character of the folded keys.
struct TocEntry {
    char first[8];  // UTF-8 of the character
    long long keys;
};

// The first characters of the folded keys, in their order (that of the
// code points), each with its keys.
struct Contents {
    TocEntry* entries;
    int count;
    long long others;  // keys beyond TOC_LIMIT first characters
};

// Whether a sorted line is a key line of the page pass: six fields.
bool is_key_line(const char* line, size_t length);

// Takes the keys from preview->key_sorter, in order, writes search/index.js
// and the shards and fills the contents. 0, or -1 after printing why.
int write_search_index(Preview* preview, Contents* contents);

// Takes the ids and links from preview->link_sorter, in order, and counts
// the links whose target is no id of any page. 0, or -1 after printing why.
int check_links(Preview* preview);

#endif
