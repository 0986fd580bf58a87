#!/bin/sh
# Writes the Shift_JIS dump files of the sample book from the UTF-8
# sources in utf8/. Run it after editing a source; commit both.
set -e
cd "$(dirname "$0")"
for source in utf8/*; do
    iconv -f UTF-8 -t CP932 "$source" > "$(basename "$source")"
done
