// The settings file dictbake.ini, read line by line:
//
//   # comment                       blank and "#" lines are skipped
//   BASEPATH = C:\dict              a separator is appended when missing
//   BOOKTITLE=国語の本<TAB># note    a value ends at a tab, "#" or line end
//   BOOKTYPE=国語辞典 <LF>           ... but keeps its spaces ("国語辞典 ")
//
// The key runs up to a space, tab, "=" or "#"; anything between it and the
// first "=" is skipped. Keys are compared case-sensitively and as a whole.
// A line is one read of at most 511 bytes, so a longer line is taken in
// pieces, each counted and treated as a line. Every bad line is reported
// with its number; the settings are echoed after the whole file was read.
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dictbake.h"
#include "io/text_reader.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "sjis/sjis.h"

static const char SETTINGS_FILE_NAME[] = "dictbake.ini";

enum {
    SETTINGS_LINE_SIZE = 512,    // a read takes at most 511 bytes
    SETTINGS_KEY_SIZE = 256,     // 255 bytes of key and the NUL
    SETTINGS_VALUE_SIZE = 1024,  // holds any value of a 511-byte line
};

// One line as the key handlers see it.
struct SettingLine {
    const char* value;  // NUL-terminated, without the line end
    int32_t number;     // the value read as a decimal number
    int line_number;    // 1 for the first read of the file
    bool bad_before;    // an earlier line of the file was bad
    SettingsSay say;    // NULL: bad lines are not reported
};

void settings_say(SettingsSay say, const char* format, ...)
{
    if (say == NULL)
        return;
    char text[SETTINGS_MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    say(text);
}

// Reports a bad line with its number, unless the reading is quiet.
static void report_bad_line(const SettingLine* line, const char* format)
{
    settings_say(line->say, format, line->line_number);
}

// Copies the key at source into key (SETTINGS_KEY_SIZE bytes) up to a
// space, tab, "=", "#", CR, LF or the terminator. A key that does not fit
// is skipped to its end and *too_long is set; key then holds what fitted,
// whole characters only. Returns the position where the key ends.
static const char* copy_setting_key(const char* source, char* key, bool* too_long)
{
    size_t length = 0;
    *too_long = false;
    while (*source != '\0' && strchr(" \t=#\r\n", *source) == NULL) {
        size_t char_length = sjis_char_length(source);
        if (!*too_long && length + char_length < SETTINGS_KEY_SIZE) {
            memcpy(key + length, source, char_length);
            length += char_length;
        } else {
            *too_long = true;
        }
        source += char_length;
    }
    key[length] = '\0';
    return source;
}

// The value as a decimal number: leading blanks, a sign, digits; 0 when
// there are none. Held to the 32-bit range.
static int32_t setting_number(const char* value)
{
    long number = strtol(value, NULL, 10);
    if (number > INT32_MAX)
        return INT32_MAX;
    if (number < INT32_MIN)
        return INT32_MIN;
    return (int32_t)number;
}

static void store_text(char* field, const char* value)
{
    snprintf(field, SETTING_TEXT_SIZE, "%s", value);
}

// Stores a path with a separator at its end: one is appended unless the
// last character is a one-byte separator. Characters are walked whole, so
// the trail byte of a two-byte character never counts as a separator.
static void store_path(char* field, const char* value)
{
    const char* last = NULL;
    for (const char* p = value; *p != '\0'; p += sjis_char_length(p))
        last = p;
    bool ends_in_separator = last != NULL && last[1] == '\0' && platform_is_path_separator(*last);
    if (ends_in_separator)
        snprintf(field, SETTING_TEXT_SIZE, "%s", value);
    else
        snprintf(field, SETTING_TEXT_SIZE, "%s%c", value, PLATFORM_PATH_SEPARATOR);
}

static int apply_base_path(const SettingLine* line)
{
    store_path(g_run.base_path, line->value);
    return 0;
}

static int apply_out_path(const SettingLine* line)
{
    store_path(g_run.out_path, line->value);
    return 0;
}

static int apply_sort_cmd(const SettingLine* line)
{
    store_text(g_run.sort_cmd, line->value);
    return 0;
}

static int apply_auto_kana(const SettingLine* line)
{
    g_run.auto_kana = line->number;
    return 0;
}

static int apply_eb_type(const SettingLine* line)
{
    g_run.eb_type = line->number;
    return 0;
}

// The title must be two-byte characters only. A lead byte cut off by the
// end of the value is not a two-byte character either.
static int apply_book_title(const SettingLine* line)
{
    store_text(g_run.book_title, line->value);
    for (const unsigned char* p = (const unsigned char*)g_run.book_title; *p != '\0'; p += 2) {
        if (*p < 0x80 || p[1] == '\0') {
            report_bad_line(line, "書籍タイトルに1バイト文字が含まれています(%d行め)\n");
            return -1;
        }
    }
    return 0;
}

static const char* const BOOK_TYPES[] = {
    "国語辞典", "漢和辞典", "英和辞典", "和英辞典", "現代用語辞典", "一般書物", "類語辞典",
};

static int apply_book_type(const SettingLine* line)
{
    store_text(g_run.book_type, line->value);
    for (const char* type : BOOK_TYPES) {
        if (strcmp(g_run.book_type, type) == 0)
            return 0;
    }
    report_bad_line(line, "未知の書籍種別が指定されています(%d行め)\n");
    return -1;
}

enum { BOOK_DIR_MAX_LENGTH = 8 };

// At most 8 bytes of A-Z, 0-9 and "_"; both tests are made. The output
// names are derived only while the whole file so far is good.
static int apply_book_dir(const SettingLine* line)
{
    int status = 0;
    store_text(g_run.book_dir, line->value);
    if (strlen(g_run.book_dir) > BOOK_DIR_MAX_LENGTH) {
        report_bad_line(line, "書籍ディレクトリ名が8バイトを超えています(%d行め)\n");
        status = -1;
    }
    for (const char* p = g_run.book_dir; *p != '\0'; p++) {
        bool allowed = (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_';
        if (!allowed) {
            report_bad_line(line, "書籍ディレクトリ名に不正な文字(A-Z0-9_以外)が含まれています(%d行め)\n");
            status = -1;
            break;
        }
    }
    if (status == 0 && !line->bad_before) {
        // The name passed the length test: at most 8 bytes.
        int n = BOOK_DIR_MAX_LENGTH;
        snprintf(g_run.html_name, SETTING_TEXT_SIZE, "%.*s.html", n, g_run.book_dir);
        snprintf(g_run.definition_name, SETTING_TEXT_SIZE, "%.*s.pks", n, g_run.book_dir);
    }
    return status;
}

struct SettingKey {
    const char* name;
    int (*apply)(const SettingLine* line);  // 0, or -1 after reporting
};

static const SettingKey SETTING_KEYS[] = {
    {"BASEPATH", apply_base_path},   {"OUTPATH", apply_out_path},
    {"SORTCMD", apply_sort_cmd},     {"AUTOKANA", apply_auto_kana},
    {"EBTYPE", apply_eb_type},       {"BOOKTITLE", apply_book_title},
    {"BOOKTYPE", apply_book_type},   {"BOOKDIR", apply_book_dir},
};

// Handles one read of the file. 0 for a good, comment or blank line; -1
// for a bad one, already reported.
static int handle_setting_line(const char* text, int line_number, bool bad_before, SettingsSay say)
{
    char key[SETTINGS_KEY_SIZE];
    char value[SETTINGS_VALUE_SIZE];

    const char* p = sjis_skip_blanks(text);
    if (*p == '#' || *p == '\r' || *p == '\n')
        return 0;
    bool key_too_long;
    p = copy_setting_key(p, key, &key_too_long);
    p = sjis_skip_blanks(sjis_find_char_after(p, '='));
    sjis_copy_until_any(p, value, "\t#");

    SettingLine line = {value, setting_number(value), line_number, bad_before, say};
    if (!key_too_long) {
        for (const SettingKey& setting : SETTING_KEYS) {
            if (strcmp(key, setting.name) == 0)
                return setting.apply(&line);
        }
    }
    report_bad_line(&line, "設定ファイルに不正な行があります(%d行め)\n");
    return -1;
}

// Watches the bytes of the file, fed one read at a time, for the marks of
// a file saved as UTF-8: it begins with the UTF-8 byte-order mark, or it is
// well-formed UTF-8 holding at least one character beyond ASCII. A Shift_JIS
// file with two-byte characters is almost never well-formed UTF-8.
struct Utf8Watch {
    int mark_matched;         // bytes of the mark matched so far; -1: none
    int pending;              // continuation bytes still due
    unsigned char low, high;  // range of the next continuation byte
    bool well_formed, non_ascii, byte_order_mark;
};

static void utf8_watch_feed(Utf8Watch* watch, const char* text, int length)
{
    static const unsigned char BOM[3] = {0xEF, 0xBB, 0xBF};
    for (int i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        if (watch->mark_matched >= 0 && watch->mark_matched < 3) {
            if (c != BOM[watch->mark_matched])
                watch->mark_matched = -1;
            else if (++watch->mark_matched == 3)
                watch->byte_order_mark = true;
        }
        if (!watch->well_formed)
            continue;
        if (watch->pending > 0) {
            if (c < watch->low || c > watch->high)
                watch->well_formed = false;
            watch->pending--;
            watch->low = 0x80;
            watch->high = 0xBF;
            continue;
        }
        if (c < 0x80)
            continue;
        watch->non_ascii = true;
        watch->low = 0x80;
        watch->high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            watch->pending = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            watch->pending = 2;
            if (c == 0xE0)
                watch->low = 0xA0;   // no overlong forms
            if (c == 0xED)
                watch->high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            watch->pending = 3;
            if (c == 0xF0)
                watch->low = 0x90;
            if (c == 0xF4)
                watch->high = 0x8F;  // nothing past U+10FFFF
        } else {
            watch->well_formed = false;
        }
    }
}

static bool utf8_watch_says_utf8(const Utf8Watch* watch)
{
    return watch->byte_order_mark ||
           (watch->well_formed && watch->pending == 0 && watch->non_ascii);
}

static void echo_settings(SettingsSay say)
{
    settings_say(say, "変換設定は以下のとおりです\n");
    settings_say(say, "  BASEPATH = %s\n", g_run.base_path);
    settings_say(say, "  OUTPATH = %s\n", g_run.out_path);
    settings_say(say, "  SORTCMD = %s\n", g_run.sort_cmd);
    settings_say(say, "  AUTOKANA = %d\n", (int)g_run.auto_kana);
    settings_say(say, "  EBTYPE = %d\n", (int)g_run.eb_type);
    settings_say(say, "  BOOKTITLE = %s\n", g_run.book_title);
    settings_say(say, "  BOOKTYPE = %s\n", g_run.book_type);
    settings_say(say, "  BOOKDIR = %s\n", g_run.book_dir);
    settings_say(say, "  生成されるHTMLファイル = %s\n", g_run.html_name);
    settings_say(say, "  生成されるPKSファイル = %s\n", g_run.definition_name);
}

// Reads the file into g_run. Returns the number of bad lines, or -1 when
// the file cannot be opened or read whole; reports the failures unless
// say is NULL. *looks_utf8 tells whether the bytes read look like UTF-8.
static int read_settings_file(SettingsSay say, bool* looks_utf8)
{
    *looks_utf8 = false;
    TextReader reader;
    if (text_reader_open(&reader, SETTINGS_FILE_NAME) != 0) {
        settings_say(say, "設定ファイル %s がオープンできません\n", SETTINGS_FILE_NAME);
        return -1;
    }
    char text[SETTINGS_LINE_SIZE];
    int line_number = 0;
    int bad_lines = 0;
    Utf8Watch watch = {0, 0, 0x80, 0xBF, true, false, false};
    int length;
    while ((length = text_reader_read_line(&reader, text, sizeof text)) >= 0) {
        line_number++;
        utf8_watch_feed(&watch, text, length);
        if (handle_setting_line(text, line_number, bad_lines > 0, say) != 0)
            bad_lines++;
    }
    bool unreadable = reader.failed;
    text_reader_close(&reader);
    if (unreadable) {
        // What was read is not the whole file: no echo, as for one that
        // does not open.
        settings_say(say, "設定ファイル %s の読み込みに失敗しました\n", SETTINGS_FILE_NAME);
        return -1;
    }
    *looks_utf8 = utf8_watch_says_utf8(&watch);
    return bad_lines;
}

int load_settings(SettingsSay say)
{
    bool looks_utf8;
    int bad_lines = read_settings_file(say, &looks_utf8);
    if (bad_lines < 0)
        return -1;
    echo_settings(say);
    if (bad_lines > 0 && looks_utf8)
        settings_say(say, "%s は UTF-8 で保存されているようです。Shift_JIS で保存し直してください\n",
               SETTINGS_FILE_NAME);
    return bad_lines > 0 ? -1 : 0;
}

int read_settings_quietly(void)
{
    bool looks_utf8;
    return read_settings_file(NULL, &looks_utf8);
}
