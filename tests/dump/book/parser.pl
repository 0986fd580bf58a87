# FreePWING parser of the test book: reads the entries file (UTF-8, see
# entries.txt) and writes the text, the headings and the words of the
# three word indexes. fpwmake runs it with the entries file as argument.
use strict;
use Encode;
use FreePWING::FPWUtils::FPWParser;
use FreePWING::Word;

my ($text, $heading);
initialize_fpwparser('text' => \$text, 'heading' => \$heading);

# Each index takes one of FreePWING's three word files; control.pl files
# them under the ids of the kana, written-form and Latin-letter indexes.
my %words;
my %word_files = ('kana' => $word_file_name, 'asis' => $endword_file_name,
                  'alpha' => $keyword_file_name);
for my $kind (keys %word_files) {
    $words{$kind} = FreePWING::Word->new();
    $words{$kind}->open($word_files{$kind}) || die $words{$kind}->error_message() . "\n";
}

sub euc { return encode('euc-jp', decode('utf-8', $_[0])); }
sub check { $_[0] || die $text->error_message() . "\n"; }

# One line of entry text with its inline markup.
sub add_line {
    my ($line) = @_;
    while (length($line) > 0) {
        if ($line =~ s/^\{full:([^}]*)\}//) {
            check($text->add_full_user_character($1));
        } elsif ($line =~ s/^\{half:([^}]*)\}//) {
            check($text->add_half_user_character($1));
        } elsif ($line =~ s/^\{em:([^}]*)\}//) {
            check($text->add_emphasis_start() && $text->add_text(euc($1))
                  && $text->add_emphasis_end());
        } elsif ($line =~ s/^\{sub:([^}]*)\}//) {
            check($text->add_subscript_start() && $text->add_text(euc($1))
                  && $text->add_subscript_end());
        } elsif ($line =~ s/^\{ref:([^:}]*):([^}]*)\}//) {
            check($text->add_reference_start() && $text->add_text(euc($2))
                  && $text->add_reference_end($1));
        } elsif ($line =~ s/^([^{]+)// || $line =~ s/^(.)//) {
            check($text->add_text(euc($1)));
        }
    }
    check($text->add_newline());
}

my @pending;  # words of the current entry: [kind, key]
sub add_words {
    my $heading_position = $heading->entry_position();
    my $text_position = $text->entry_position();
    for my $word (@pending) {
        my ($kind, $key) = @$word;
        $words{$kind}->add_entry(euc($key), $heading_position, $heading_file_name,
                                 $text_position, $text_file_name)
            || die $words{$kind}->error_message() . "\n";
    }
    @pending = ();
}

sub start_entry {
    my ($tag, $title) = @_;
    add_words();
    check($text->new_entry());
    $heading->new_entry() || die $heading->error_message() . "\n";
    $heading->add_text(euc($title)) || die $heading->error_message() . "\n";
    check($text->add_entry_tag($tag));
    check($text->add_keyword_start() && $text->add_text(euc($title))
          && $text->add_keyword_end() && $text->add_newline());
}

my $entries = shift(@ARGV);
open(my $in, '<', $entries) || die "$entries: $!\n";
while (my $item = <$in>) {
    chomp($item);
    next if $item =~ /^#/ || $item eq '';
    my ($kind, @fields) = split(/\t/, $item);
    if ($kind eq 'entry') {
        start_entry(@fields);
    } elsif ($kind eq 'kana' || $kind eq 'asis' || $kind eq 'alpha') {
        push(@pending, [$kind, $fields[0]]);
    } elsif ($kind eq 'indent') {
        check($text->add_indent_level($fields[0]));
    } elsif ($kind eq 'line') {
        add_line($fields[0]);
    } elsif ($kind eq 'series') {
        for my $n (1 .. $fields[0]) {
            my $id = sprintf('%03d', $n);
            start_entry("s$id", "項目$id");
            push(@pending, ['kana', "こうもく$id"], ['asis', "項目$id"], ['alpha', "item$id"]);
            check($text->add_indent_level(2));
            add_line($n == 1 ? "第${id}項の説明。" : sprintf('第%s項の説明。{ref:s%03d:前の項目}', $id, $n - 1));
        }
    } else {
        die "$entries: unknown item $kind\n";
    }
}
add_words();
close($in);
for my $kind (keys %words) {
    $words{$kind}->close();
    # FreePWING cannot index an empty word file: a book without keys of a
    # kind has no such index.
    unlink($word_files{$kind}) if $words{$kind}->entry_count() == 0;
}
finalize_fpwparser('text' => \$text, 'heading' => \$heading);
