// The steps of dictbake-preview, in order: the settings, the outputs of
// the conversion, dictbake.log, the pages, the body check, the links, the
// search, the report and the summary.
#ifndef DICTBAKE_PREVIEW_RUN_PREVIEW_H
#define DICTBAKE_PREVIEW_RUN_PREVIEW_H

// Makes the preview of the conversion in dir (NULL: the current
// directory). Returns the exit status: 0, or 1 after printing why.
int run_preview(const char* dir);

#endif
