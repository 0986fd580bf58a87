# FreePWING control step of the test book: the text, the headings, the
# three word indexes, the word files of parser.pl filed under the index
# ids of index-ids.txt (by default those of the kana (0x90), written-form
# (0x91) and Latin-letter (0x92) word searches), and the menu, copyright
# text, figures and sounds when the book has them.
use strict;
use FreePWING::Control;
use FreePWING::FPWUtils::FPWUtils;
use Getopt::Long;

GetOptions('workdir=s' => \$work_directory) || exit 1;
initialize_fpwutils();
unlink($control_file_name, $control_ref_file_name);
my $control = FreePWING::Control->new();
sub check { $_[0] || die $control->error_message() . "\n"; }
check($control->open($control_file_name, $control_ref_file_name));
check($control->add_text_entry($text_file_name));
check($control->add_heading_entry($heading_file_name));
open(my $ids_file, '<', 'index-ids.txt') || die "index-ids.txt: $!\n";
my @ids = map { hex($_) } split(' ', <$ids_file>);
for my $index ([$ids[0], $index_file_name], [$ids[1], $endindex_file_name],
               [$ids[2], $keyindex_file_name]) {
    my ($id, $base) = @$index;
    my @files;
    for (my $i = 0; -f "$base$i"; $i++) {
        unshift(@files, "$base$i");
    }
    check($control->add_entry($id, 0x02415554, @files)) if @files;
}
check($control->add_menu_entry($menu_file_name)) if -s $menu_file_name;
check($control->add_copyright_entry($copyright_file_name)) if -s $copyright_file_name;
check($control->add_color_graphic_entry($color_graphic_file_name)) if -s $color_graphic_file_name;
check($control->add_sound_entry($sound_file_name)) if -s $sound_file_name;
check($control->close());
finalize_fpwutils();
