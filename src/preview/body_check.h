// The body lines that begin a heading but start no entry, because no
// index entry points at them: their text went into the entry before.
// Found by walking honmon.txt beside the sorted index data files
// (fkindex.dat, fhindex.dat, faindex.dat) as the conversion merged them,
// when they are still there.
//
// A heading line: "[2:40]" then any number of "<1F09>" indent groups, then
// "<1F41>". It starts an entry when an entry of any kind lies at it (at
// its start or within its leading indent and heading tags).
#ifndef DICTBAKE_PREVIEW_BODY_CHECK_H
#define DICTBAKE_PREVIEW_BODY_CHECK_H

#include "preview/preview.h"

// Fills preview->headings_without_entry and sets body_checked, or leaves
// body_unchecked and body_file saying why the check could not be made.
void check_body(Preview* preview);

#endif
