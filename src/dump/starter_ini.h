// The starter settings file that the dumper leaves beside the dumps, so
// that dictbake can run on them at once: the book title and directory
// name from the subbook, the other keys as the user guide recommends,
// each after a comment line. Shift_JIS, like every settings file.
//
//   # 本のタイトル (全角文字だけ)
//   BOOKTITLE=テスト辞書
//   # 本のディレクトリ名とファイル名 (A-Z 0-9 _ で 8 文字まで)
//   BOOKDIR=TESTBOOK
#ifndef DICTBAKE_STARTER_INI_H
#define DICTBAKE_STARTER_INI_H

#include <cstddef>

#include "dump/dump_output.h"

enum { BOOK_DIR_MAX = 8 };

// The subbook title (EUC-JP, as the library gives it) as a BOOKTITLE
// value: two-byte characters only. Characters become Shift_JIS; ASCII
// letters, digits and spaces their full-width forms; other one-byte
// characters and broken bytes are left out. out holds size bytes and is terminated.
void make_book_title(const char* title, char* out, size_t size);

// The subbook directory as a BOOKDIR value: letters in upper case, any
// other byte outside A-Z, 0-9 and "_" as "_", at most 8 bytes; "BOOK"
// when nothing is left. out holds BOOK_DIR_MAX + 1 bytes.
void make_book_dir(const char* directory, char* out);

void write_starter_ini(DumpOutput* out, const char* book_title, const char* book_dir);

#endif
