#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the Debian package's examples README
# (/usr/share/doc/facetor/examples/README.md) works as written: its ```sh
# blocks run one after the other in one shell, as a user who is not root,
# in a fresh home; each ```text block must be found, line for line, in what
# they print; the ```smf block is the box.smf they write; and the batch
# example writes that same SMF for each copy of the box.
#   tests/check_package_examples.sh [--install] [package.deb]
# --install (root; CI runs it so) installs the package with dpkg -i and runs
# the README against the installed programs, removing the package again if
# it was not installed before.  Without it the package is unpacked (dpkg -x)
# into a temporary folder, and the README's paths and PATH lead there.
set -euo pipefail
install=0
if [ "${1:-}" = --install ]; then install=1; shift; fi
top=$(cd "$(dirname "$0")/.." && pwd)
debs=("$top"/build-package/facetor_*_amd64.deb)
deb=$(realpath "${1:-${debs[0]}}")
fail() { echo "check_package_examples: $*"; exit 1; }
docs=/usr/share/doc/facetor

work=$(mktemp -d)
installed_before=$(dpkg-query -W -f='${Status}' facetor 2>/dev/null | grep -c "install ok installed" || true)
cleanup() {
  if [ "$install" = 1 ] && [ "$installed_before" = 0 ]; then dpkg -r facetor >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
if [ "$install" = 1 ]; then
  [ "$(id -u)" = 0 ] || fail "--install needs root"
  dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb failed"
  root=""
else
  dpkg -x "$deb" "$work/root"
  root=$work/root
fi
for f in /usr/bin/facetor /usr/bin/facetor-check $docs/examples/box.ase $docs/examples/convert-tree.sh; do
  [ -f "$root$f" ] || fail "$f is not in the package"
done
readme=$root$docs/examples/README.md
[ -f "$readme" ] || fail "$docs/examples/README.md is not in the package"

# The README's commands, with the package's paths (under the unpacked root
# without --install).
awk '/^```sh$/ { on = 1; next } /^```$/ { on = 0 } on' "$readme" | sed "s|$docs|$root$docs|g" > "$work/commands.sh"
[ -s "$work/commands.sh" ] || fail "no commands in $readme"
home=$work/home
mkdir "$home"
run=(env -i "HOME=$home" "PATH=${root:+$root/usr/bin:}/usr/bin:/bin" LC_ALL=C.UTF-8 sh -e "$work/commands.sh")
if [ "$(id -u)" = 0 ]; then
  chown nobody "$home"
  run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}")
fi
(cd "$home" && "${run[@]}") > "$work/output" 2>&1 || fail "the README's commands failed:
$(cat "$work/commands.sh")
$(cat "$work/output")"
output=$(cat "$work/output")

# Every ```text block is in the output as shown.
blocks=0
while IFS= read -r -d '' block; do
  [[ "$output" == *"$block"* ]] || fail "the README shows
$block
but its commands printed
$output"
  blocks=$((blocks + 1))
done < <(awk '/^```text$/ { on = 1; text = ""; next }
              on && /^```$/ { on = 0; printf "%s%c", text, 0; next }
              on { text = text (text == "" ? "" : "\n") $0 }' "$readme")
[ "$blocks" -gt 0 ] || fail "no output shown in $readme"

# The ```smf block is the box.smf written (its last line ends without a line feed).
awk '/^```smf$/ { on = 1; next } on && /^```$/ { on = 0 } on' "$readme" | head -c -1 > "$work/shown.smf"
smf=$home/facetor-example/box.smf
cmp -s "$work/shown.smf" "$smf" || fail "${smf#"$home"/} is not the SMF the README shows"
for f in "$home/facetor-example/converted/a/box.smf" "$home/facetor-example/converted/b/box.smf"; do
  cmp -s "$smf" "$f" || fail "the batch example did not write ${f#"$home"/} as the single conversion does"
done
[ "$install" = 1 ] && how="installed" || how="unpacked"
echo "check_package_examples: $(basename "$deb"): the examples README works as written on the $how package" \
     "($blocks outputs and the SMF as shown)"
