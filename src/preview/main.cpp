// dictbake-preview [DIR]: the pages and the report of the conversion in
// DIR, the directory that holds its dictbake.ini (the current directory
// by default), written to DIR/preview. --help and --version only print
// their text and touch no file; a usage error exits with 2 and the usage.
#include <cstdio>
#include <cstring>

#include "preview/run_preview.h"

enum { EXIT_USAGE = 2 };

static const char USAGE[] =
    "usage: dictbake-preview [DIR]\n"
    "       dictbake-preview --help | --version\n"
    "Reads the conversion that dictbake made in DIR (the directory of its\n"
    "dictbake.ini; the current directory by default): the settings, the HTML file,\n"
    "Gaiji.xml and GaijiMap.xml, dictbake.log and the dumps when they are there.\n"
    "Writes DIR/preview/ and nothing else: pages to read in a browser straight from\n"
    "the disk (index.html), a search over every key (search.html) and a report of\n"
    "what came through and what the run left out (report.html, report.json).\n"
    "The user guide, user-guide.md, lies beside the program in the archives and in\n"
    "/usr/share/doc/dictbake in the Debian package; see also dictbake-preview(1).\n";

static int usage_error(const char* what)
{
    fprintf(stderr, "dictbake-preview: %s\n", what);
    fputs(USAGE, stderr);
    return EXIT_USAGE;
}

int main(int argc, char** argv)
{
    const char* dir = NULL;
    bool options_done = false;  // after "--" the argument is DIR
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            if (dir != NULL)
                return usage_error("give one directory at most");
            dir = arg;
        } else if (strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            fputs(USAGE, stdout);
            return fflush(stdout) == 0 ? 0 : 1;
        } else if (strcmp(arg, "--version") == 0) {
            fputs("dictbake-preview " DICTBAKE_VERSION "\n", stdout);
            return fflush(stdout) == 0 ? 0 : 1;
        } else {
            return usage_error("unknown option");
        }
    }
    return run_preview(dir);
}
