#!/usr/bin/env bash
# Writes the seed corpora of fuzz/corpus/<target>/ anew: the files of
# examples/, the rows of the unit tests' tables (each row's string
# literals, decoded, put into the parts the target reads, separated by the
# byte 0xFF), and a few inputs written here for what neither has (the
# operation scripts of messages_change, variables for expand, the search
# tree of forfile). Run it after changing a table or an example; commit
# what it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus
rm -rf "$out"
mkdir -p "$out"

# seed TARGET NAME: standard input becomes the seed.
seed() {
  mkdir -p "$out/$1"
  cat > "$out/$1/$2"
}

# rows TARGET SOURCE REGEX TEMPLATE [RENAME]: one seed per line of SOURCE
# that matches REGEX and holds string literals. TEMPLATE is the seed, with
# the C escapes \xHH, \r, \n, \t and \\, and with $1, $2, ... standing for
# the line's literals ("\xff" separates the parts). RENAME, a Perl
# substitution, is applied to each literal.
rows() {
  local target=$1 source=$2 regex=$3 template=$4 rename=${5:-}
  mkdir -p "$out/$target"
  perl -e '
    my ($source, $regex, $template, $dir, $rename) = @ARGV;
    sub decode {
      my ($s) = @_;
      $s =~ s/\\x([0-9A-Fa-f]{1,2})|\\([nrt"\\])/defined $1 ? chr(hex($1)) : {n=>"\n", r=>"\r", t=>"\t", q{"}=>q{"}, "\\"=>"\\"}->{$2}/ge;
      return $s;
    }
    $template = decode($template);
    my $name = $source; $name =~ s{.*/}{}; $name =~ s{\.cpp$}{};
    open(my $in, "<", $source) or die "$source: $!";
    my $number = 0;
    while (my $line = <$in>) {
      $number++;
      next unless $line =~ /$regex/;
      my @literals;
      while ($line =~ /"((?:[^"\\]|\\.)*)"/g) {
        my $s = decode($1);
        eval "\$s =~ $rename" if $rename;
        push @literals, $s;
      }
      next unless @literals;
      my $seed = $template;
      $seed =~ s/\$(\d)/defined $literals[$1 - 1] ? $literals[$1 - 1] : ""/ge;
      open(my $o, ">", "$dir/$name-$number") or die;
      binmode $o;
      print $o $seed;
      close $o;
    }' "$source" "$regex" "$template" "$out/$target" "$rename"
}

# --- messages_load: message files.
for f in examples/new/config/environ.cfg examples/new/client/instsite/environ.cfg; do
  seed messages_load "example-$(echo "$f" | tr / -)" < "$f"
done
rows messages_load tests/unit/test_messages_load.cpp 'load_text\(|write_bytes\(' '$1$2'
rows messages_load tests/unit/test_messages_store.cpp 'load_file\(|write_bytes\(' '$1$2'
{ printf '[s]\r\n'; printf 'x%.0s' {1..300}; printf '\r\n#'; printf 'c%.0s' {1..300}
  printf '\r\nA = b##c # note\r\n/if WINDOWS == 1\r\nW = 1\r\n/else\r\nW = 0\r\n/endif\r\n'; } |
  seed messages_load long-lines

# --- messages_change: a file, then operations (see fuzz_messages_change.cpp).
{ cat examples/new/client/instsite/environ.cfg
  printf '\xffs0\x00TVXSITE = paris\xffs0\x00NEW = 1\xffr0\x00TVXLANG\xffS'
  printf '\xffP0\xffs0\x00HIDDEN = 2\xffP1\xffp12hello # world\xffaadded\xffs2\x00X = +;y\xffA\xffS'; } |
  seed messages_change example-site
printf '[var]\r\nPATH = c:\\a\r\n\xffs0\x00PATH = +;c:\\x\xffs0\x00PATH = d:\\y;+\xffS\xffs0\x00PATH = ++\xffA' |
  seed messages_change chain

# --- expand: the text, then the definitions (NAME=value, a line each).
rows expand tests/unit/test_expand.cpp '^\s*\{"[^"]*", "[^"]*", (0|EXP_)' \
  '$1\xffA=x\nB=\x24C/x\nC=c\nD=0123456789\nPPATH=p1;p2\nQPATH=d1;d2' 's/X([ABCD])/$1/g; s/XF?P/P/g'
printf '$A.b $(A).b ${A}.b $A-b\xffA=x' | seed expand forms
printf '$A\xffA=$B/x\nB=c' | seed expand nested
printf '?P;??;$$;$Q\xffPPATH=p1;p2\nTVXNULL=[$]' | seed expand paths
printf 'C:/A//B/./c.cfg $Q\xff' | seed expand folding
printf '$A  $B\xffA=ab$C  \nC=c  ' | seed expand blanks
printf '$X $(Y) ?Z\xffTVXNULL=<$>' | seed expand substitutes
printf '$A\xffA=$B$B$B\nB=$C$C$C\nC=$D$D\nD=' | seed expand fan-out

# --- name_match: pattern, name.
rows name_match tests/unit/test_dirfuns.cpp '^\s*\{"[^"]*", "[^"]*", [01]\}' '$1\xff$2'

# --- path: a path, a text to cut, the character, n and two positions.
rows path tests/unit/test_pathtext.cpp '^\s*\{"[^"]*", (0|FERR_)' '$1\xffa,b,c\xff,\x02\x02\x00'
printf 'C:\\work\\environ.cfg\xffkey=\xff=\x01\x00\x01' | seed path cuts

# --- autoexec: the file, the name.
{ cat examples/earlier/drive_c/AUTOEXEC.BAT; printf '\xffTVXHOME'; } | seed autoexec example
rows autoexec tests/unit/test_autoexec.cpp '^\s*\{AUTOEXEC_' '$1\xffTVXHOME'

# --- rewrite: the file, the directory, an older backup.
{ cat examples/earlier/drive_c/AUTOEXEC.BAT; printf '\xffC:\\TAVRIX97\xffolder backup\r\n'; } |
  seed rewrite example
rows rewrite tests/unit/test_rewrite.cpp '^\s*\{"[^"]*", ("|nullptr)' \
  'SET TVXHOME=C:\\APP\r\n$1\r\nREM end\r\n\xffC:\\APP'

# --- setline: the name, the value, the file before.
rows setline tests/unit/test_setline.cpp '^\s*\{"[^"]*", "[^"]*", SET_LINE' '$1\xff$2'
rows setline tests/unit/test_setline.cpp '^\s*\{"[^"]*", "[^"]*", "[^"]*", ' '$2\xff$3\xff$1'

# --- kit_text: a command line (also split into rows).
rows kit_text tests/unit/test_kit_text.cpp '^\s*\{"' 'instassist.exe $1'

# --- sitefile: the site file, the name, the value.
{ cat examples/new/client/instsite/environ.cfg; printf '\xffTVXLICENSE\xff27000@licence-server'; } |
  seed sitefile example
printf '[var]\r\nA = 0\r\n[path]\r\n\xffA\xff1' | seed sitefile replace
printf '\xffX\xffy' | seed sitefile missing
printf '[other]\r\n\xffX\xffa#b' | seed sitefile no-var

# --- forfile: a list, a file name, a path and pattern, the field length.
printf 'a;b\\\xffx.cfg\xff?P/y.cfg\xff\x28' | seed forfile search
printf '?Q\xffz.cfg\xffd/sub/*.cfg\xff\x05' | seed forfile listing
printf 'c, $A ;b\xfflog#.txt\xffC:/a/?X/b/c.txt\xff\x10' | seed forfile split
printf '\xffx.cfg\xff$A/x.cfg\xff\x60' | seed forfile empty-list

for d in "$out"/*/; do
  echo "$(basename "$d"): $(ls "$d" | wc -l) seeds"
done
