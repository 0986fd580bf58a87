// The starter dictbake.ini (see starter_ini.h).
#include "dump/starter_ini.h"

#include "sjis/jis.h"

// Turns a subbook's title and directory name into settings values and writes them into a fixed
// settings text. The two converters fill and terminate buffers owned by the caller.
// write_starter_ini copies its strings through unchanged, so both values have to be converted
// before they reach it. No state is kept between calls.
void make_book_title(const char* title, char* out, size_t size)
{
    size_t used = 0;
    const unsigned char* p = (const unsigned char*)title;
    // Leaves room for one two-byte character and the NUL: with size 5, characters go in at 0 and
    // 2, then 4 + 2 < 5 fails and the NUL lands at 4.
    while (*p != '\0' && used + 2 < size) {
        unsigned char c = *p;
        if (c >= 0x80) {
            // Stepping two bytes from here would jump over the terminator.
            if (p[1] == '\0')
                break;
            // Clearing the high bits turns EUC-JP into JIS: B0 A1 becomes 30 21.
            if (is_jis_pair(c & 0x7F, p[1] & 0x7F))
                jis_to_sjis(c & 0x7F, p[1] & 0x7F, out + used), used += 2;
            p += 2;
            continue;
        }
        // A lone one-byte character: its full-width form, where it has one.
        unsigned char row = 0, cell = 0;
        // Row 0x23 keeps letters and digits at their ASCII codes, so 'A' becomes 23 41.
        if (c == ' ')
            row = 0x21, cell = 0x21;
        else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            row = 0x23, cell = c;
        if (row != 0)
            jis_to_sjis(row, cell, out + used), used += 2;
        p++;
    }
    out[used] = '\0';
}

void make_book_dir(const char* directory, char* out)
{
    size_t used = 0;
    for (const char* p = directory; *p != '\0' && used < BOOK_DIR_MAX; p++) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        out[used++] = allowed ? c : '_';
    }
    // Only an empty name gets here, since disallowed bytes still yield a character: "--" becomes
    // "__".
    if (used == 0)
        for (const char* p = "BOOK"; *p != '\0'; p++)
            out[used++] = *p;
    out[used] = '\0';
}

void write_starter_ini(DumpOutput* out, const char* book_title, const char* book_dir)
{
    dump_put_text(out,
                  "# dictbake の設定 (dictbake-dump が作りました。必要なら書き換えてください)\n"
                  "# HTML、外字ファイル、PageKiln 定義ファイルを書き出すディレクトリ\n"
                  "BASEPATH=out\n"
                  "# PageKiln ができあがった本を書き出すディレクトリ\n"
                  "OUTPATH=pk\n"
                  "# ソートプログラムのパス (空のときはシステムの sort)\n"
                  "SORTCMD=\n"
                  "# 1: かなだけで書かれた表記の検索語を、かなの検索語にも加える\n"
                  "AUTOKANA=1\n"
                  "# PageKiln の書籍種別番号 (定義ファイルにそのまま書かれる)\n"
                  "EBTYPE=1\n"
                  "# 本のタイトル (全角文字だけ)\n"
                  "BOOKTITLE=");
    dump_put_text(out, book_title);
    dump_put_text(out,
                  "\n"
                  "# 本の種類: 国語辞典 漢和辞典 英和辞典 和英辞典 現代用語辞典 一般書物 類語辞典\n"
                  "BOOKTYPE=国語辞典\n"
                  "# 本のディレクトリ名とファイル名 (A-Z 0-9 _ で 8 文字まで)\n"
                  "BOOKDIR=");
    dump_put_text(out, book_dir);
    dump_put_text(out, "\n");
}
