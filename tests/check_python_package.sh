#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian package python3-facetor, made beside facetor by the same
# CPack run: its files at Debian's places for python3 and Blender, nothing
# lintian --pedantic reports (and no hardening tag of --display-info), the
# module linked and fortified as the programs are; then, as a user has it,
# `import facetor.meshio, meshio` reading the example through meshio, and
# Debian's Blender enabling the add-on from where the package puts it and
# importing the example.
#   tests/check_python_package.sh [--install] [python3-facetor.deb]
# --install (root; CI runs it so) installs the package with dpkg -i (and
# removes it again if it was not installed before, checking that nothing is
# left behind); without it the package
# is unpacked into a temporary folder and found through PYTHONPATH and
# BLENDER_USER_SCRIPTS.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
install=0
if [ "${1:-}" = --install ]; then install=1; shift; fi
debs=("$top"/build-package/python3-facetor_*_amd64.deb)
deb=${1:-${debs[0]}}
fail() { echo "check_python_package: $*"; exit 1; }
[ -f "$deb" ] || fail "no package $deb (the build has no Python module: tools/install-deps, then configure again)"
listing=$(dpkg -c "$deb")
dist=./usr/lib/python3/dist-packages/facetor
for path in $dist/__init__.py $dist/meshio.py $dist/scene.py ./usr/share/doc/python3-facetor/copyright \
            ./usr/share/doc/python3-facetor/changelog.gz \
            ./usr/share/blender/scripts/addons/io_import_ase_facetor/__init__.py; do
  grep -q " $path\$" <<<"$listing" || fail "$path missing from $deb"
done
grep -Eq " $dist/_facetor\.cpython-[0-9]+-x86_64-linux-gnu\.so\$" <<<"$listing" || fail "no compiled module in $deb"
! grep -q __pycache__ <<<"$listing" || fail "$deb ships __pycache__"
report=$(lintian --pedantic --allow-root "$deb" 2>&1 || true)
report+=$(lintian --display-info --allow-root "$deb" 2>&1 | grep ' hardening-' || true)
[ -z "$report" ] || { echo "check_python_package: lintian reports:"; echo "$report"; exit 1; }
work=$(mktemp -d)
installed_before=$(dpkg-query -W -f='${Status}' python3-facetor 2>/dev/null | grep -c "install ok installed" || true)
cleanup() {
  if [ "$install" = 1 ] && [ "$installed_before" = 0 ]; then dpkg -r python3-facetor >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$work/root"
module=$(echo "$work"/root/usr/lib/python3/dist-packages/facetor/_facetor*.so)
grep -Eq 'BIND_NOW|FLAGS_1.* NOW' <<<"$(readelf -d "$module")" || fail "the module is not linked with -z now"
grep -q GNU_RELRO <<<"$(readelf -lW "$module")" || fail "the module is not linked with -z relro"
grep -Eq ' __[a-z]+_chk@' <<<"$(nm -D "$module" | grep -v __stack_chk)" || fail "the module calls no fortified function"

example=$top/examples/box.ase
env=(env)
blender_args=()
if [ "$install" = 1 ]; then
  [ "$(id -u)" = 0 ] || fail "--install needs root"
  dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb failed"
else
  env=(env PYTHONPATH="$work/root/usr/lib/python3/dist-packages"
       BLENDER_USER_SCRIPTS="$work/root/usr/share/blender/scripts")
  blender_args=(--python-use-system-env)
fi
# The issue's own words: after installing, meshio reads an ASE file.
out=$(cd "$work" && "${env[@]}" /usr/bin/python3 -c \
  'import sys, facetor.meshio, meshio; m = meshio.read(sys.argv[1]); print(len(m.points), len(m.cells_dict["triangle"]), facetor.__file__)' \
  "$example") || fail "import facetor.meshio and meshio.read failed: $out"
case "$out" in
  "8 12 $work/root/"* | "8 12 /usr/lib/python3/dist-packages/"*) ;;
  *) fail "meshio.read of the example: $out" ;;
esac
if command -v blender >/dev/null; then
  code="import addon_utils, bpy, sys
addon_utils.enable('io_import_ase_facetor', default_set=True, handle_error=None)
for o in list(bpy.data.objects): bpy.data.objects.remove(o)
assert bpy.ops.import_scene.facetor_ase(filepath='$example') == {'FINISHED'}
o = bpy.data.objects['Box01']
assert len(o.data.polygons) == 12, len(o.data.polygons)"
  log=$("${env[@]}" blender -b --factory-startup "${blender_args[@]}" --python-exit-code 1 --python-expr "$code" 2>&1) ||
    fail "Blender could not import the example through the packaged add-on: $(tail -5 <<<"$log")"
elif [ "${CI:-}" = true ]; then
  fail "Blender is missing, and CI must run it (tools/install-deps --blender)"
fi
# Removed, it leaves nothing behind: what byte-compiling made (its postinst,
# and Python and Blender run as root) goes with it (its prerm).
if [ "$install" = 1 ] && [ "$installed_before" = 0 ]; then
  dpkg -r python3-facetor >/dev/null || fail "dpkg -r python3-facetor failed"
  for d in /usr/lib/python3/dist-packages/facetor /usr/share/blender/scripts/addons/io_import_ase_facetor; do
    [ ! -e "$d" ] || fail "$d is left after removing the package: $(find "$d" | head -5)"
  done
fi
echo "check_python_package: $(basename "$deb"): every file in place, lintian reports nothing, meshio reads the"
echo "  example through it and Blender imports it with the packaged add-on"
