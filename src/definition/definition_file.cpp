// The authoring tool's definition file: 55 lines of key=value, Shift_JIS,
// written in text mode to base_path + definition_name, for example
//
//   InPath=out/
//   OutPath=pk/
//   GaijiFile=$(BASE)\Gaiji.xml
//   WordSearchHyoki=1
//   ...
//   Book=見本辞典;SAMPLE;国語辞典;_;_;GAI16H00;GAI16F00;_;_;_;_;_;_;
//   Source=$(BASE)\SAMPLE.html;本文;_;HTML;
//
// "$(BASE)\" is written as it stands, with one backslash on every
// platform: the tool resolves it to InPath itself. The four search lines
// follow the indexes that the HTML step found; every other line is
// settings or fixed text.
#include "definition/definition.h"

#include <cstdio>

#include "dictbake.h"
#include "gaiji/gaiji.h"
#include "platform/platform.h"
#include "messages/messages.h"

namespace {

// What fills the one conversion of a line's format.
enum LineFill {
    FILL_NONE,          // fixed text, no conversion
    FILL_SETTING,       // %s: a text setting of g_run
    FILL_NAME,          // %s: a fixed file name
    FILL_EB_TYPE,       // %d: eb_type
    FILL_HYOKI_SEARCH,  // %d: 1 when a notation or alpha index was found
    FILL_KANA_SEARCH,   // %d: 1 when a kana index was found or kana keys added
    FILL_BOOK,          // %s;%s;%s: book_title, book_dir, book_type
};

typedef char (RunContext::*SettingText)[SETTING_TEXT_SIZE];

struct DefinitionLine {
    const char* format;
    LineFill fill;
    SettingText setting;  // FILL_SETTING
    const char* name;     // FILL_NAME
};

const DefinitionLine DEFINITION_LINES[] = {
    {"InPath=%s\n", FILL_SETTING, &RunContext::base_path, NULL},
    {"OutPath=%s\n", FILL_SETTING, &RunContext::out_path, NULL},
    {"IndexFile=\n", FILL_NONE, NULL, NULL},
    {"Copyright=\n", FILL_NONE, NULL, NULL},
    {"GaijiFile=$(BASE)\\%s\n", FILL_NAME, NULL, GAIJI_FONT_FILE},
    {"GaijiMapFile=$(BASE)\\%s\n", FILL_NAME, NULL, GAIJI_MAP_FILE},
    {"EBType=%d\n", FILL_EB_TYPE, NULL, NULL},
    {"WordSearchHyoki=%d\n", FILL_HYOKI_SEARCH, NULL, NULL},
    {"WordSearchKana=%d\n", FILL_KANA_SEARCH, NULL, NULL},
    {"EndWordSearchHyoki=%d\n", FILL_HYOKI_SEARCH, NULL, NULL},
    {"EndWordSearchKana=%d\n", FILL_KANA_SEARCH, NULL, NULL},
    {"KeywordSearch=0\n", FILL_NONE, NULL, NULL},
    {"ComplexSearch=0\n", FILL_NONE, NULL, NULL},
    {"topMenu=0\n", FILL_NONE, NULL, NULL},
    {"singleLine=1\n", FILL_NONE, NULL, NULL},
    {"kanaSep1=【\n", FILL_NONE, NULL, NULL},
    {"kanaSep2=】\n", FILL_NONE, NULL, NULL},
    {"hyokiSep=0\n", FILL_NONE, NULL, NULL},
    {"makeFig=0\n", FILL_NONE, NULL, NULL},
    {"inlineImg=0\n", FILL_NONE, NULL, NULL},
    {"paraHdr=0\n", FILL_NONE, NULL, NULL},
    {"ruby=1\n", FILL_NONE, NULL, NULL},
    {"paraBr=0\n", FILL_NONE, NULL, NULL},
    {"subTitle=0\n", FILL_NONE, NULL, NULL},
    {"dfnStyle=0\n", FILL_NONE, NULL, NULL},
    {"srchUnit=1\n", FILL_NONE, NULL, NULL},
    {"linkChar=0\n", FILL_NONE, NULL, NULL},
    {"arrowCode=222A\n", FILL_NONE, NULL, NULL},
    {"eijiPronon=1\n", FILL_NONE, NULL, NULL},
    {"eijiPartOfSpeech=1\n", FILL_NONE, NULL, NULL},
    {"eijiBreak=1\n", FILL_NONE, NULL, NULL},
    {"eijiKana=0\n", FILL_NONE, NULL, NULL},
    {"leftMargin=0\n", FILL_NONE, NULL, NULL},
    {"indent=0\n", FILL_NONE, NULL, NULL},
    {"tableWidth=480\n", FILL_NONE, NULL, NULL},
    {"StopWord=\n", FILL_NONE, NULL, NULL},
    {"delBlank=1\n", FILL_NONE, NULL, NULL},
    {"delSym=1\n", FILL_NONE, NULL, NULL},
    {"delChars=\n", FILL_NONE, NULL, NULL},
    {"refAuto=0\n", FILL_NONE, NULL, NULL},
    {"titleWord=0\n", FILL_NONE, NULL, NULL},
    {"autoWord=0\n", FILL_NONE, NULL, NULL},
    {"autoEWord=0\n", FILL_NONE, NULL, NULL},
    {"HTagIndex=0\n", FILL_NONE, NULL, NULL},
    {"DTTagIndex=1\n", FILL_NONE, NULL, NULL},
    {"dispKeyInSelList=0\n", FILL_NONE, NULL, NULL},
    {"titleOrder=0\n", FILL_NONE, NULL, NULL},
    {"omitHeader=0\n", FILL_NONE, NULL, NULL},
    {"addKana=1\n", FILL_NONE, NULL, NULL},
    // The tool's own kana adding stays off: the HTML step adds kana keys
    // itself when AUTOKANA asks for it.
    {"autoKana=0\n", FILL_NONE, NULL, NULL},
    {"withHeader=0\n", FILL_NONE, NULL, NULL},
    {"optMono=0\n", FILL_NONE, NULL, NULL},
    {"Size=20000;30000;100;3000000;20000;20000;20000;1000;1000;1000;1000\n", FILL_NONE, NULL,
     NULL},
    {"Book=%s;%s;%s;_;_;GAI16H00;GAI16F00;_;_;_;_;_;_;\n", FILL_BOOK, NULL, NULL},
    {"Source=$(BASE)\\%s;本文;_;HTML;\n", FILL_SETTING, &RunContext::html_name, NULL},
};

static_assert(sizeof DEFINITION_LINES / sizeof DEFINITION_LINES[0] == 55,
              "the definition file has 55 lines");

// Writes one line of the table. Write errors are left in the stream's
// error flag for the close to find.
void write_definition_line(FILE* file, const DefinitionLine& line)
{
    int hyoki_search = g_run.has_hyoki || g_run.has_alpha ? 1 : 0;
    int kana_search = g_run.has_kana || g_run.kana_added ? 1 : 0;
    switch (line.fill) {
    case FILL_NONE:
        fputs(line.format, file);
        break;
    case FILL_SETTING:
        fprintf(file, line.format, g_run.*line.setting);
        break;
    case FILL_NAME:
        fprintf(file, line.format, line.name);
        break;
    case FILL_EB_TYPE:
        fprintf(file, line.format, (int)g_run.eb_type);
        break;
    case FILL_HYOKI_SEARCH:
        fprintf(file, line.format, hyoki_search);
        break;
    case FILL_KANA_SEARCH:
        fprintf(file, line.format, kana_search);
        break;
    case FILL_BOOK:
        fprintf(file, line.format, g_run.book_title, g_run.book_dir, g_run.book_type);
        break;
    }
}

}  // namespace

int write_definition_file(void)
{
    char path[2 * SETTING_TEXT_SIZE];
    snprintf(path, sizeof path, "%s%s", g_run.base_path, g_run.definition_name);

    FILE* file = platform_create_text(path);
    if (file == NULL) {
        report("PageKiln定義ファイル %s が新規作成できません\n", path);
        return -1;
    }
    report("PKSファイルを生成しています... ");
    for (const DefinitionLine& line : DEFINITION_LINES)
        write_definition_line(file, line);
    if (platform_close_checked(file) != 0) {
        report("PageKiln定義ファイル %s の書き込みに失敗しました\n", path);
        return -1;
    }
    report("終了しました\n");
    return 0;
}
