// dictbake-preview [DIR]: the pages and the report of the conversion in
// DIR, the directory that holds its dictbake.ini (the current directory
// by default), written to DIR/preview.
#include <cstdio>
#include <cstring>

#include "preview/run_preview.h"

int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))) {
        fprintf(argc > 2 ? stderr : stdout,
                "usage: dictbake-preview [DIR]\n"
                "Writes DIR/preview/: the pages of the book that dictbake converted in DIR\n"
                "(the directory of its dictbake.ini; the current directory by default), a\n"
                "search over its keys and a report of what the conversion left out.\n");
        return argc > 2 ? 1 : 0;
    }
    return run_preview(argc == 2 ? argv[1] : NULL);
}
