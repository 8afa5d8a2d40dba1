#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The programs' one entry (src/program/) under real faults, for each
# program: a full standard output (/dev/full), a closed one, a pipe whose
# reader is gone (SIGPIPE) or quits early (head), the file size limit
# (prlimit --fsize: SIGXFSZ), a 1 MiB stack (ulimit -s 1024); and the face
# every companion shows: --help naming every option its manual page
# documents and its exit statuses, --version, one form of usage errors.
#   tests/program_faults_test.sh BINDIR VERSION EXAMPLE.ase DOCDIR [CORPUS]
set -euo pipefail
bin=$1 version=$2 example=$3 doc=$4 corpus=${5:-}
companions="facetor-check facetor-export facetor-split facetor-merge facetor-tree"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
# Runs "$@" and sets $status and $err (its standard error), whatever it does.
run() { status=0; "$@" > out.txt 2> err.txt || status=$?; err=$(cat err.txt); }
# A pipe whose reader has gone before the program starts: the first write
# raises SIGPIPE (the default action restored, as a shell gives it).
into_closed_pipe() {
  python3 - "$@" <<'PY'
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
p = subprocess.run(sys.argv[1:], stdout=w, stderr=open("err.txt", "wb"))
sys.exit(p.returncode if p.returncode >= 0 else 128 - p.returncode)
PY
}

for p in $companions; do
  exe=$bin/$p
  [ -x "$exe" ] || { echo "SKIP $p: not built"; continue; }
  # --version and --help, on standard output, status 0.
  [ "$("$exe" --version)" = "$p $version" ] || fail "$p --version: $("$exe" --version)"
  "$exe" --help > help.txt || fail "$p --help: status $?"
  grep -q "^Usage: $p " help.txt || fail "$p --help has no usage line"
  grep -q "^Exit status:" help.txt || fail "$p --help names no exit statuses"
  for s in 0 1 2; do
    grep -q "^  $s  " help.txt || fail "$p --help does not say what status $s means"
  done
  # Every option of the manual page is in --help, and every option of --help in the manual page.
  # (the manual's options are the items, .TP, that start with one)
  man_options=$(awk 'item { print } { item = /^\.TP/ }' "$doc/$p.1" | sed 's/\\-/-/g' |
                grep -o -- '--[a-z][a-z-]*' | sort -u)
  for o in $man_options; do
    grep -q -- "^  \(-., \)\?$o\b" help.txt || fail "$p: the manual page's $o is not among --help's options"
  done
  for o in $(grep -o -- '^  \(-., \)\?--[a-z][a-z-]*' help.txt | grep -o -- '--[a-z-]*'); do
    grep -qx -- "$o" <<<"$man_options" || fail "$p: --help's $o is not in the manual page"
  done
  # A full standard output, and a closed one: the failure status and the cause.
  status=0; "$exe" --help > /dev/full 2> err.txt || status=$?; err=$(cat err.txt)
  [ "$status" = 2 ] || fail "$p --help >/dev/full: status $status"
  [ "$err" = "$p: standard output: No space left on device" ] || fail "$p --help >/dev/full said: $err"
  status=0; "$exe" --help >&- 2> err.txt || status=$?; err=$(cat err.txt)
  [ "$status" = 2 ] || fail "$p --help >&-: status $status"
  [ "$err" = "$p: standard output: closed" ] || fail "$p --help >&- said: $err"
  status=0; into_closed_pipe "$exe" --help || status=$?
  [ "$status" = 2 ] || fail "$p --help into a closed pipe: status $status (141: killed by SIGPIPE)"
  grep -qx "$p: standard output: Broken pipe" err.txt || fail "$p --help into a closed pipe said: $(cat err.txt)"
  # Usage errors: one form, the failure status, nothing on standard output.
  run "$exe" --no-such-option a b c
  [ "$status" = 2 ] || fail "$p --no-such-option: status $status"
  [ "$(head -n 1 err.txt)" = "$p: unknown option --no-such-option" ] || fail "$p --no-such-option said: $err"
  grep -q "^Try '$p --help' for more\.$" err.txt || fail "$p's usage error gives no hint of --help"
  run "$exe" -Z a b
  [ "$(head -n 1 err.txt)" = "$p: unknown option -Z" ] || fail "$p -Z said: $err"
done

# Options with a value, missing it.
run "$bin/facetor-export" "$example" out.obj --format
[ "$status" = 2 ] && [ "$(head -n 1 err.txt)" = "facetor-export: --format needs a value" ] || fail "export --format: $status $err"
run "$bin/facetor-export" "$example" out.obj -f
[ "$status" = 2 ] && [ "$(head -n 1 err.txt)" = "facetor-export: -f needs a value" ] || fail "export -f: $status $err"
# Operands before options, as before getopt_long: the options are still taken.
"$bin/facetor-export" "$example" out.ply --ascii --mesh > /dev/null 2>&1 || fail "export with the option after the operands"
[ "$(head -c 3 out.ply)" = ply ] && grep -q "^format ascii" out.ply || fail "--ascii after the operands not taken"
# "--" ends the options: a file named like one is a file.
cp "$example" ./--json
run "$bin/facetor-check" -- --json
[ "$status" = 0 ] || fail "facetor-check -- --json: status $status: $err"

# Output that a reader quits early: facetor-check's JSON of many files into head.
if [ -n "$corpus" ] && [ -d "$corpus" ]; then
  set +o pipefail
  "$bin/facetor-check" --json "$corpus"/*.ase "$corpus"/*.ase "$corpus"/*.ase 2> err.txt | head -c 10 > /dev/null
  status=${PIPESTATUS[0]}
  set -o pipefail
  [ "$status" = 2 ] || fail "facetor-check --json | head: status $status (141: killed by SIGPIPE)"
  grep -qx "facetor-check: standard output: Broken pipe" err.txt || fail "check | head said: $(cat err.txt)"
fi
# facetor-export's one line into a closed pipe.
status=0; into_closed_pipe "$bin/facetor-export" "$example" piped.glb || status=$?
[ "$status" = 2 ] || fail "facetor-export into a closed pipe: status $status"
grep -qx "facetor-export: standard output: Broken pipe" err.txt || fail "export into a closed pipe said: $(cat err.txt)"

# The file size limit: the cause named, status 2, the old file kept.  A
# mesh of 20000 vertices and faces is larger than the limit in every format.
python3 - <<'PY' > big.ase
n = 20000
print("*3DSMAX_ASCIIEXPORT\t200\n*GEOMOBJECT {\n\t*NODE_NAME \"Big\"\n\t*MESH {")
print(f"\t\t*MESH_NUMVERTEX {n}\n\t\t*MESH_NUMFACES {n}\n\t\t*MESH_VERTEX_LIST {{")
for i in range(n): print(f"\t\t\t*MESH_VERTEX {i}\t{i}.500000\t{i % 7}.250000\t{i % 13}.125000")
print("\t\t}\n\t\t*MESH_FACE_LIST {")
for i in range(n): print(f"\t\t\t*MESH_FACE {i}:\tA: {i}\tB: {(i + 1) % n}\tC: {(i + 2) % n}\tAB: 1\tBC: 1\tCA: 1")
print("\t\t}\n\t}\n}")
PY
limit=100000
if command -v prlimit > /dev/null && prlimit --fsize=$limit true 2> /dev/null; then
  for p in facetor-export facetor-merge; do
    echo old > "old.$p.ase.glb"
    run prlimit --fsize=$limit "$bin/$p" big.ase "old.$p.ase.glb"
    [ "$status" = 2 ] || fail "$p past the file size limit: status $status (153: killed by SIGXFSZ)"
    grep -q "File too large" err.txt || fail "$p past the file size limit does not name the cause: $err"
    grep -q "^$p: " err.txt || fail "$p's message does not start with its name: $err"
    [ "$(cat "old.$p.ase.glb")" = old ] || fail "$p past the file size limit did not keep the old file"
  done
  run prlimit --fsize=$limit "$bin/facetor-split" big.ase pieces
  [ "$status" = 2 ] || fail "facetor-split past the file size limit: status $status"
  grep -q "^facetor-split: .*File too large" err.txt || fail "facetor-split does not name the cause: $err"
  run prlimit --fsize=$limit "$bin/facetor" big.ase big.smf
  [ "$status" = 255 ] || fail "facetor past the file size limit: status $status"
  # facetor-tree: the large file a failed file of the manifest, the small one converted.
  if [ -x "$bin/facetor-tree" ]; then
    mkdir -p src/a && cp big.ase src/a/ && cp "$example" src/a/small.ase
    run prlimit --fsize=$limit "$bin/facetor-tree" -q src dst
    [ "$status" = 1 ] || fail "facetor-tree past the file size limit: status $status: $err"
    [ -f dst/a/small.smf ] || fail "facetor-tree past the file size limit did not convert the small file"
    python3 -c 'import json,sys; m=json.load(open("dst/manifest.json")); s={e["path"]: e["status"] for e in m["files"]}; sys.exit(s != {"a/big.ase": "failed", "a/small.ase": "converted"})' ||
      fail "facetor-tree's manifest past the file size limit: $(cat dst/manifest.json)"
    grep -q "^facetor-tree: failed: src/a/big.ase: dst/a/big.smf: cannot write it: File too large$" err.txt ||
      fail "facetor-tree does not list the failed file with its cause: $err"
  fi
else
  echo "SKIP the file size limit: no prlimit"
fi

# A 1 MiB stack: no program keeps a console (1 MiB) on it.
ulimit -s 1024
run "$bin/facetor" "$example" stack.smf
[ "$status" = 0 ] || fail "facetor on a 1 MiB stack: status $status"
if [ -x "$bin/facetor-tree" ]; then
  mkdir -p stack-src && cp "$example" stack-src/
  run "$bin/facetor-tree" -q stack-src stack-dst
  [ "$status" = 0 ] && [ -f stack-dst/index.html ] || fail "facetor-tree on a 1 MiB stack: status $status (139: the stack overflowed)"
fi
# The example's texture (which it names, and does not come with), for its
# scene: a 2x2 PNG.
python3 -c 'import struct, sys, zlib
c = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + c(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
                        + c(b"IDAT", zlib.compress(b"\0" + b"\xff" * 6 + b"\0" + b"\x80" * 6)) + c(b"IEND", b""))' > crate.png
for args in "facetor-check $example" "facetor-export --textures . $example stack.glb" "facetor-export --mesh $example stack.glb" \
            "facetor-merge $example stack.ase"; do
  set -- $args
  [ -x "$bin/$1" ] || continue
  run "$bin/$1" "${@:2}"
  [ "$status" = 0 ] || fail "$1 on a 1 MiB stack: status $status: $err"
done
echo "program_faults: --help, --version, usage errors, /dev/full, closed output, SIGPIPE, SIGXFSZ and a 1 MiB stack as promised"
