# FreePWING control step of the test book: the text, the headings and the
# three word indexes, the word files of parser.pl filed under the index
# ids of the kana (0x90), written-form (0x91) and Latin-letter (0x92)
# word searches.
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
for my $index ([0x90, $index_file_name], [0x91, $endindex_file_name],
               [0x92, $keyindex_file_name]) {
    my ($id, $base) = @$index;
    my @files;
    for (my $i = 0; -f "$base$i"; $i++) {
        unshift(@files, "$base$i");
    }
    check($control->add_entry($id, 0x02415554, @files)) if @files;
}
check($control->close());
finalize_fpwutils();
