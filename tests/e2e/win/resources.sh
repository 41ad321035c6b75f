#!/usr/bin/env bash
# The resources built into the three programs, read back from the built
# .exe files with wrestool (icoutils): a version resource with the product
# name, the program's own description and file name, and one version, the
# same in all three and in the README's version line; an application
# manifest that xmllint reads as well-formed XML, asking for asInvoker
# (never an elevation), naming the supported Windows versions and the DPI
# awareness, and for instassist alone the common controls of version 6.
# Under Wine each program still starts, and instassist loads the common
# controls of version 6 from the side-by-side store for its window.
#   resources.sh WIN32_BIN ARTIFACTS README
source "$(dirname "$0")/../assistant/lib.sh"

README=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

readme_version=$(sed -n 's/^Version: \([0-9][0-9.]*\)$/\1/p' "$README")
if [ -z "$readme_version" ]; then
  fail "the README has no line 'Version: N.N.N'"
  readme_version="(none)"
fi
echo "README version: $readme_version"

# version_info EXE: the version resource, decoded from its layout
# (VS_VERSIONINFO: length, value length, type, key, value, children, each
# aligned on 4 bytes): "fixed FileVersion=a.b.c.d", "fixed ProductVersion=..."
# from the fixed part, then "KEY=VALUE" for each string, "Translation=..."
version_info() {
  wrestool -x --raw --type=16 --name=1 "$1" >"$work/version.bin" 2>/dev/null || return 1
  perl -e '
    local $/; open(my $f, "<:raw", $ARGV[0]) or exit 1; my $d = <$f>;
    sub align { my $o = shift; return ($o + 3) & ~3; }
    sub block {
      my ($o, $path) = @_;
      my ($len, $vlen, $type) = unpack("v3", substr($d, $o, 6));
      my $end = $o + $len;
      my $k = $o + 6; my $key = "";
      while ((my $c = unpack("v", substr($d, $k, 2))) != 0) { $key .= chr($c); $k += 2; }
      my $v = align($k + 2);
      if ($path eq "" && $vlen >= 52) {
        my @w = unpack("V13", substr($d, $v, 52));
        printf "signature=%08x\n", $w[0];
        printf "fixed FileVersion=%d.%d.%d.%d\n", $w[2] >> 16, $w[2] & 0xffff, $w[3] >> 16, $w[3] & 0xffff;
        printf "fixed ProductVersion=%d.%d.%d.%d\n", $w[4] >> 16, $w[4] & 0xffff, $w[5] >> 16, $w[5] & 0xffff;
      } elsif ($type == 1 && $path =~ m{/StringFileInfo/}) {
        my $text = join("", map { chr } unpack("v*", substr($d, $v, 2 * $vlen)));
        $text =~ s/\0+$//;
        print "$key=$text\n";
      } elsif ($key eq "Translation") {
        printf "Translation=%04x %04x\n", unpack("v2", substr($d, $v, 4));
      }
      my $c = align($v + ($type == 1 ? 2 * $vlen : $vlen));
      while ($c < $end) { my $n = block($c, "$path/$key"); last if $n <= $c; $c = align($n); }
      return $end;
    }
    block(0, "");
  ' "$work/version.bin"
}
# manifest EXE: the manifest resource's XML into $work/manifest.xml.
manifest() {
  wrestool -x --raw --type=24 --name=1 "$1" >"$work/manifest.xml" 2>/dev/null && [ -s "$work/manifest.xml" ]
}
# xpath EXPRESSION: its value in the manifest (elements by local name).
xpath() {
  xmllint --xpath "$1" "$work/manifest.xml" 2>/dev/null
}
element() {
  printf "//*[local-name()='%s']" "$1"
}

supported_os='{1f676c76-80e1-4239-95bb-83d0f6d0da78}
{35138b9a-5d96-4fbd-8e2d-a2440225f93a}
{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}
{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
{e2011457-1546-43c5-a5fe-008deee3d3f0}'

# program NAME DESCRIPTION COMMON_CONTROLS(yes|no)
program() {
  local name=$1 description=$2 controls=$3
  local exe="$BIN/$name.exe"
  echo "--- $name.exe: $(wrestool -l "$exe" 2>&1 | tr '\n' ' ')"
  local info
  if ! info=$(version_info "$exe"); then
    fail "$name: no version resource"
    info=""
  fi
  printf '%s\n' "$info"
  value() { printf '%s\n' "$info" | sed -n "s/^$1=//p"; }
  expect_eq "$name: version resource signature" feef04bd "$(value signature)"
  expect_eq "$name: ProductName" Tavrix "$(value ProductName)"
  expect_eq "$name: FileDescription" "$description" "$(value FileDescription)"
  expect_eq "$name: OriginalFilename" "$name.exe" "$(value OriginalFilename)"
  expect_eq "$name: InternalName" "$name" "$(value InternalName)"
  expect_eq "$name: CompanyName" "$company" "$(value CompanyName)"
  expect_eq "$name: LegalCopyright" "$copyright" "$(value LegalCopyright)"
  expect_eq "$name: FileVersion is the README's" "$readme_version" "$(value FileVersion)"
  expect_eq "$name: ProductVersion is the README's" "$readme_version" "$(value ProductVersion)"
  expect_eq "$name: fixed file version is the README's" "$readme_version.0" \
    "$(value 'fixed FileVersion')"
  expect_eq "$name: fixed product version is the README's" "$readme_version.0" \
    "$(value 'fixed ProductVersion')"
  expect_eq "$name: strings in US English, Unicode" "0409 04b0" "$(value Translation)"

  if ! manifest "$exe"; then
    fail "$name: no manifest resource"
    return
  fi
  if xmllint --noout "$work/manifest.xml" 2>"$work/xmllint.err"; then
    pass "$name: the manifest is well-formed XML"
  else
    fail "$name: the manifest is not well-formed: $(cat "$work/xmllint.err")"
  fi
  expect_eq "$name: runs as its invoker" asInvoker \
    "$(xpath "string($(element requestedExecutionLevel)/@level)")"
  expect_eq "$name: no UI access" false \
    "$(xpath "string($(element requestedExecutionLevel)/@uiAccess)")"
  expect_eq "$name: supported Windows versions" "$supported_os" \
    "$(xpath "$(element supportedOS)/@Id" | sed 's/^ *Id="\(.*\)"$/\1/' | sort)"
  expect_eq "$name: DPI aware" true "$(xpath "string($(element dpiAware))")"
  expect_eq "$name: DPI awareness" system "$(xpath "string($(element dpiAwareness))")"
  local dependency
  dependency=$(xpath "$(element dependentAssembly)/*[local-name()='assemblyIdentity']" | tr -s ' \n' ' ')
  if [ "$controls" == yes ]; then
    expect_contains "$name: common controls" 'name="Microsoft.Windows.Common-Controls"' "$dependency"
    expect_contains "$name: of version 6" 'version="6.0.0.0"' "$dependency"
    expect_contains "$name: the system's own" 'publicKeyToken="6595b64144ccf1df"' "$dependency"
  else
    expect_eq "$name: no dependent assembly" "" "$dependency"
  fi
}

company=$(sed -n 's/^#define TVX_COMPANY_NAME "\(.*\)"$/\1/p' "$(dirname "$3")/win/version.h")
copyright=$(sed -n 's/^#define TVX_COPYRIGHT "\(.*\)"$/\1/p' "$(dirname "$3")/win/version.h")
program instassist "Tavrix setup assistant" yes
program setuservar "Tavrix user-variable setter" no
program regtocfg "Tavrix registry-to-configuration migration tool" no

# The sample installer: the same version and company, and aware of the
# display's resolution like the programs.
installer_exe="$BIN/../installer/tavrix-package.exe"
if [ -f "$installer_exe" ]; then
  info=$(version_info "$installer_exe") || fail "installer: no version resource"
  printf '%s\n' "$info"
  value() { printf '%s\n' "$info" | sed -n "s/^$1=//p"; }
  expect_eq "installer: FileVersion is the README's" "$readme_version" "$(value FileVersion)"
  expect_eq "installer: ProductVersion is the README's" "$readme_version" "$(value ProductVersion)"
  expect_eq "installer: fixed file version is the README's" "$readme_version.0" "$(value 'fixed FileVersion')"
  expect_eq "installer: CompanyName" "$company" "$(value CompanyName)"
  expect_eq "installer: LegalCopyright" "$copyright" "$(value LegalCopyright)"
  if manifest "$installer_exe"; then
    expect_eq "installer: DPI aware" true "$(xpath "string($(element dpiAware))")"
  else
    fail "installer: no manifest resource"
  fi
else
  fail "installer: $installer_exe is not built"
fi

# With their manifests the programs start as before.
reset_state
timeout 60 wine "$LAUNCH" --keep-key "$SETUSERVAR" >/dev/null 2>&1
expect_eq "setuservar starts: the usage status" 255 "$?"
timeout 60 wine "$LAUNCH" --keep-key "$(winpath "$BIN/regtocfg.exe")" >"$work/out" 2>&1
expect_eq "regtocfg starts: the usage status" 1 "$?"
expect_contains "regtocfg starts: the usage text" "Registry_Variable_Name" "$(cat "$work/out")"

# instassist's window is made with the common controls of version 6, which
# the system takes from its side-by-side store; a program without the
# manifest (the message probe) loads none for the same window.
make_installation app
registry_home 'C:\app'
out=$(timeout 120 wine "$WINDOW" --timeout 60 --dll comctl32.dll \
  --shot "$(winpath "$ART/resources-instassist")" -- "$INSTASSIST" 2>&1 | tr -d '\r')
expect_eq "instassist starts: one window" 1 "$(windows_seen)"
expect_contains "instassist: common controls of version 6 from the side-by-side store" \
  '\winsxs\x86_microsoft.windows.common-controls_6595b64144ccf1df_6.' \
  "$(printf '%s\n' "$out" | grep '^dll comctl32.dll: ')"
out=$(timeout 120 wine "$WINDOW" --timeout 60 --dll comctl32.dll -- \
  "$(winpath "$BIN/message_probe.exe")" 'No manifest' 'row' 2>&1 | tr -d '\r')
expect_eq "without the manifest: no common controls" "dll comctl32.dll: none" \
  "$(printf '%s\n' "$out" | grep '^dll comctl32.dll: ')"

reset_state
finish
