#!/bin/sh
# Builds an EPWING book with FreePWING from an entries file (see
# entries.txt) and a gaiji file (see gaiji.txt):
#   make-book.sh [-t TITLE] [-d NAME] [-i IDS] [-a] ENTRIES GAIJI BOOK
# BOOK must not exist; it becomes the book directory: catalogs and one
# subbook, titled TITLE (UTF-8; ダンプ試験辞書 by default) in the directory
# NAME (lower case; dumptest by default, upper case in the catalog). With
# -a, BOOK is a book this script made, and the subbook is added to it.
# IDS are the search ids that control.pl gives the kana, written-form and
# Latin-letter words ("0x90 0x91 0x92", the word searches, by default).
# Needs fpwmake (Debian package freepwing) and perl.
set -eu
title=ダンプ試験辞書
name=dumptest
ids="0x90 0x91 0x92"
add=0
while getopts t:d:i:a option; do
  case $option in
    t) title=$OPTARG ;;
    d) name=$OPTARG ;;
    i) ids=$OPTARG ;;
    a) add=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
here=$(cd "$(dirname "$0")" && pwd)
entries=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
gaiji=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
if [ $add = 1 ]; then
  [ -f "$3/catalogs" ] || { echo "make-book.sh: $3 is no book" >&2; exit 1; }
else
  [ ! -e "$3" ] || { echo "make-book.sh: $3 exists" >&2; exit 1; }
fi
book=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/dictbake-book-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here/parser.pl" "$here/control.pl" "$work/"
cd "$work"
echo "$ids" > index-ids.txt
# Figures and sounds: "cgraph TAG FILE" and "sound TAG FILE" items of the
# entries, FreePWING's lists of them.
grep '^cgraph	' "$entries" | cut -f2- | tr '\t' ' ' > cgraphs.txt || true
grep '^sound	' "$entries" | cut -f2- | tr '\t' ' ' > sounds.txt || true

# The gaiji: an XBM file each (lowest bit leftmost) and FreePWING's name
# files; the catalog entry of each font that has any.
perl -e '
  my ($kind, $name, @rows, %names);
  sub flush {
    return unless defined $name;
    my $width = length($rows[0]);
    open(my $x, ">", "$name.xbm") || die;
    print $x "#define ${name}_width $width\n#define ${name}_height 16\n";
    print $x "static unsigned char ${name}_bits[] = {\n";
    my @bytes;
    for my $row (@rows) {
      for (my $i = 0; $i < $width; $i += 8) {
        my $byte = 0;
        for my $bit (0 .. 7) { $byte |= 1 << $bit if substr($row, $i + $bit, 1) eq "#"; }
        push(@bytes, sprintf("0x%02x", $byte));
      }
    }
    print $x join(", ", @bytes), "};\n";
    close($x);
    $names{$kind} .= "$name $name.xbm\n";
    @rows = ();
  }
  open(my $in, "<", $ARGV[0]) || die "$ARGV[0]: $!\n";
  while (<$in>) {
    chomp;
    next if (/^#/ && !/^[#.]+$/) || $_ eq "";
    if (/^(full|half) (\S+)$/) { flush(); ($kind, $name) = ($1, $2); next; }
    push(@rows, $_);
  }
  flush();
  for my $k ("full", "half") {
    open(my $out, ">", "$k.txt") || die; print $out ($names{$k} // ""); close($out);
  }' "$gaiji"

{
  echo "FPWPARSER = parser.pl"
  echo "FPWPARSERFLAGS = $entries"
  echo "FPWCONTROL = control.pl"
  [ ! -s full.txt ] || echo "FULLCHARS = full.txt"
  [ ! -s half.txt ] || echo "HALFCHARS = half.txt"
  [ ! -s cgraphs.txt ] || echo "CGRAPHS = cgraphs.txt"
  [ ! -s sounds.txt ] || echo "SOUNDS = sounds.txt"
  echo "DIR = $name"
  echo "include fpwutils.mk"
} > Makefile

{
  printf '[Catalog]\nFileName = catalogs\nType = EPWING1\nBooks = 1\n\n'
  printf '[Book]\nTitle = "%s"\nBookType = 6001\n' "$title"
  [ ! -s half.txt ] || printf 'HanGaiji = "GAI16H"\n'
  [ ! -s full.txt ] || printf 'ZenGaiji = "GAI16F"\n'
  printf 'Directory = "%s"\n' "$(echo "$name" | tr a-z A-Z)"
} | perl -MEncode -pe '$_ = encode("euc-jp", decode("utf-8", $_))' > catalogs.txt

if ! fpwmake INSTALLDIR="$work/installed" install > build.log 2>&1; then
  cat build.log >&2
  exit 1
fi
if [ $add = 0 ]; then
  mv "$work/installed/$name" "$book"
  exit 0
fi
# Another subbook: the catalog gets its entry after those there.
mv "$work/installed/$name/$name" "$book/$name"
catdump=/usr/share/freepwing/catdump
perl "$catdump" -d "$book/catalogs" > old.txt
perl -e '
  open(my $old, "<", $ARGV[0]) || die; open(my $new, "<", $ARGV[1]) || die;
  my $text = join("", <$old>);
  $text =~ s/^(Books\s*=\s*)(\d+)/$1 . ($2 + 1)/me;
  $text =~ s/^(FileName\s*=\s*).*$/${1}catalogs/m;
  $text =~ s/^BookType\s*=\s*(\d+).*$/BookType = $1/mg;
  my $added = join("", <$new>);
  $added =~ s/^.*?(\[Book\])/$1/s;
  print $text, "\n", $added;' old.txt catalogs.txt > merged.txt
perl "$catdump" -u merged.txt "$book/catalogs"
