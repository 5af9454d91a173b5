#!/usr/bin/perl
# A reader of scripts/wine-run's fall-back, one per destination of the program's output:
#   wine-run-reader.pl <mark>   standard input: the program's output; descriptor 3: where the verdict goes
# It passes its standard input to its standard output unchanged, as it comes. Once it has read the mark, which the
# launcher sends when Wine has ended, it writes one verdict line to descriptor 3 and goes on passing whatever a
# process the program left behind still writes: "own" when anything before the mark was the program's own, else
# "wine" when Wine's err:virtual line came, else "none". Not the program's own: Wine's err:virtual lines (a pid/tid
# prefix may come first) and the hint that Debian's `wine` prints whenever WINEDEBUG does not start with -all.
use strict;
use warnings;

my ($mark) = @ARGV;
my $wine_line = qr/^([0-9a-f]+:)*err:virtual:/;
my $hint_line = qr/^(it\ looks\ like\ wine32\ is\ missing,\ you\ should\ install\ it\.
  |multiarch\ needs\ to\ be\ enabled\ first\.\ \ as\ root,\ please
  |execute\ "dpkg\ --add-architecture\ i386\ &&\ apt-get\ update\ &&
  |apt-get\ install\ wine32:i386"
  |as\ root,\ please\ execute\ "apt-get\ install\ wine32:i386")$/x;

my ($own, $wine, $told) = (0, 0, 0);
my $line = '';  # the line being judged
my $held = '';  # read but not passed yet: an end that may be the mark's start
binmode STDIN;
binmode STDOUT;
open(my $verdict, '>&=', 3) or die "wine-run: no descriptor for the verdict: $!\n";

sub judge {
  my ($text) = @_;
  $text =~ s/\r$//;
  if ($text =~ $wine_line) { $wine = 1 }
  elsif ($text !~ $hint_line) { $own = 1 }
}

sub pass {
  my ($data) = @_;
  for (my $at = 0; $at < length $data;) {
    my $written = syswrite(STDOUT, $data, length($data) - $at, $at);
    exit 1 unless defined $written;
    $at += $written;
  }
  return if $told;
  $line .= $data;
  while ((my $end = index($line, "\n")) >= 0) {
    judge(substr($line, 0, $end));
    $line = substr($line, $end + 1);
  }
}

sub tell_verdict {
  return if $told;
  judge($line) if length $line;
  syswrite($verdict, ($own ? "own" : $wine ? "wine" : "none") . "\n");
  close($verdict);
  $told = 1;
}

# The longest end of the text that is a start of the mark.
sub mark_start_at_end {
  my ($text) = @_;
  for (my $k = length($mark) - 1; $k > 0; --$k) {
    return $k if $k <= length $text && substr($text, -$k) eq substr($mark, 0, $k);
  }
  return 0;
}

for (;;) {
  my $read = sysread(STDIN, my $chunk, 65536);
  last unless $read;
  $held .= $chunk;
  if (!$told && (my $at = index($held, $mark)) >= 0) {
    pass(substr($held, 0, $at));
    tell_verdict();
    $held = substr($held, $at + length $mark);
  }
  my $keep = $told ? 0 : mark_start_at_end($held);
  pass(substr($held, 0, length($held) - $keep));
  $held = substr($held, length($held) - $keep);
}
pass($held);
tell_verdict();
