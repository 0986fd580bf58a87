// previewrun: dictbake-preview with its threads turned off, for comparing
// the pages that each way of writing them makes (the bench's reference).
//
//   previewrun [--no-threads] DIR
//
// --no-threads: every worker does its runs on the caller's thread, as when
// the system cannot start one. The processors the preview plans for are
// those the process may use (taskset -c sets them).
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "preview/run_preview.h"

int main(int argc, char** argv)
{
    int i = 1;
    if (i < argc && strcmp(argv[i], "--no-threads") == 0) {
        platform_set_threads_allowed(false);
        i++;
    }
    if (i + 1 != argc) {
        fprintf(stderr, "usage: previewrun [--no-threads] DIR\n");
        return 2;
    }
    return run_preview(argv[i]);
}
