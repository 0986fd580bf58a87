# FreePWING parser of the test book: reads the entries file (UTF-8, see
# entries.txt) and writes the text, the headings and the words of the
# three word indexes. fpwmake runs it with the entries file as argument.
use strict;
use Encode;
use FreePWING::FPWUtils::FPWParser;
use FreePWING::Word;

# The items first, so that a menu and a copyright text are made only when
# the entries have them.
my $entries = shift(@ARGV);
open(my $in, '<', $entries) || die "$entries: $!\n";
my @items = grep { !/^#/ && $_ ne '' } map { chomp; $_ } <$in>;
close($in);
my ($text, $heading, $menu, $copyright);
my %parts = ('text' => \$text, 'heading' => \$heading);
$parts{'menu'} = \$menu if grep(/^menu\t/, @items);
$parts{'copyright'} = \$copyright if grep(/^copyright\t/, @items);
initialize_fpwparser(%parts);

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

# One line of entry text with its inline markup, into the text given
# (the body by default).
sub add_line {
    my ($line, $to) = @_;
    my $t = $to // $text;
    while (length($line) > 0) {
        if ($line =~ s/^\{full:([^}]*)\}//) {
            check($t->add_full_user_character($1));
        } elsif ($line =~ s/^\{half:([^}]*)\}//) {
            check($t->add_half_user_character($1));
        } elsif ($line =~ s/^\{em:([^}]*)\}//) {
            check($t->add_emphasis_start() && $t->add_text(euc($1))
                  && $t->add_emphasis_end());
        } elsif ($line =~ s/^\{sub:([^}]*)\}//) {
            check($t->add_subscript_start() && $t->add_text(euc($1))
                  && $t->add_subscript_end());
        } elsif ($line =~ s/^\{figure:([^}]*)\}//) {
            check($t->add_color_graphic_start($1) && $t->add_color_graphic_end());
        } elsif ($line =~ s/^\{sound:([^:}]*):([^}]*)\}//) {
            check($t->add_sound_start($1) && $t->add_text(euc($2))
                  && $t->add_sound_end());
        } elsif ($line =~ s/^\{ref:([^:}]*):([^}]*)\}//) {
            check($t->add_reference_start() && $t->add_text(euc($2))
                  && $t->add_reference_end($1));
        } elsif ($line =~ s/^([^{]+)// || $line =~ s/^(.)//) {
            check($t->add_text(euc($1)));
        }
    }
    check($t->add_newline());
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

my %started;  # the menu and copyright texts that have begun
for my $item (@items) {
    my ($kind, @fields) = split(/\t/, $item);
    if ($kind eq 'entry') {
        start_entry(@fields);
    } elsif ($kind eq 'kana' || $kind eq 'asis' || $kind eq 'alpha') {
        push(@pending, [$kind, $fields[0]]);
    } elsif ($kind eq 'indent') {
        check($text->add_indent_level($fields[0]));
    } elsif ($kind eq 'line') {
        add_line($fields[0]);
    } elsif ($kind eq 'menu' || $kind eq 'copyright') {
        my $to = $kind eq 'menu' ? $menu : $copyright;
        check($to->new_entry()) if !$started{$kind}++;
        add_line($fields[0], $to);
    } elsif ($kind eq 'cgraph' || $kind eq 'sound') {
        # the files of figures and sounds, for make-book.sh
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
for my $kind (keys %words) {
    $words{$kind}->close();
    # FreePWING cannot index an empty word file: a book without keys of a
    # kind has no such index.
    unlink($word_files{$kind}) if $words{$kind}->entry_count() == 0;
}
finalize_fpwparser(%parts);
