// Step 7: the dictionary HTML, merged from honmon.txt and the three
// sorted indexes in one forward pass.
#ifndef DICTBAKE_HTML_WRITER_H
#define DICTBAKE_HTML_WRITER_H

#include <cstdio>

// Writes base_path + html_name. 0, or -1 after reporting why.
int write_html(void);

// Creates the HTML file base_path + html_name, whose path it leaves in
// path (path_size bytes, terminated), and writes its header; NULL after
// reporting.
FILE* open_html_file(char* path, size_t path_size);

// Writes the footer and closes the file. 0, or -1 when a write or the
// close failed.
int close_html_file(FILE* html);

#endif
