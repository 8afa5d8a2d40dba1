#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# facetor-tree end to end, one behaviour per mode:
#   tree_test.sh MODE FACETOR FACETOR_TREE CORPUS_DIR
#   corpus     the real exports in a tree of three folders: every SMF and log
#              equal to a single facetor run's, the manifest valid against its
#              schema and true to the files; --on-drop skip and stop
#   refusals   two inputs for one output, overlapping folders, an output that
#              is an input under another name: status 2 and nothing written
#   incremental a second run converts nothing and writes the same manifest;
#              a changed input and --force convert again; a failing file,
#              converted again on the next run
#   shards     four shards under GNU parallel, joined, equal one whole run
#   interrupt  SIGINT at a random moment: finished outputs complete, no
#              temporary left, the manifest lists exactly what was done
#   through-dst a folder inside DST that is SRC's under another name (a
#              link; a bind mount where this may mount): refused, SRC intact
#   hostile-dst DST's manifest or page a FIFO or a link to /dev/zero, a shard
#              manifest naming /dev/zero: no wait, no endless read
#   memory     ulimit -v from 9 MB up: a message and status 2, or a run
#              done; never an abort
#   odd-inputs a dangling link, a link loop, a FIFO and a device named *.ase:
#              failed files with their causes, the rest converted
#   backslash  x\b.ase beside b.ase: the page links each to its own output
#   changing   an input replaced while it is converted: the SHA-256 recorded
#              is that of the bytes converted, and the next run converts again
#   one-read   each input opened once in a run, page included (strace)
#   stale      a same-size edit with an old time converted again; --on-drop
#              skip leaves no older output; a SIGKILLed run's temporaries
#              removed by the next run, another process's kept
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
mode=$1
facetor=$(realpath "$2")
tree=$(realpath "$3")
corpus=$4
schema=$top/doc/facetor-tree-manifest.schema.json
fail() { echo "tree_test $mode: $*"; exit 1; }
skip() { echo "tree_test $mode: $*: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The manifest against its schema and against the files it names: every
# digest is the file's, every output in DST is listed, nothing else is.
check_manifest() {
  python3 - "$schema" "$1" "${2:-.}" <<'PY'
import hashlib, json, os, sys
import jsonschema
schema, path, base = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
m = json.load(open(path))
jsonschema.Draft202012Validator(schema).validate(m)
names = [f["path"] for f in m["files"]]
assert names == sorted(names), "entries are not sorted"
assert len(set(names)) == len(names), "an entry twice"
listed = set()
for f in m["files"]:
    for key in ("input", "output", "log", "merged"):
        d = f.get(key)
        if d is None:
            continue
        p = os.path.join(base, d["path"])
        if key == "input" and f["status"] == "failed" and d["sha256"] == "":
            continue  # never opened: a FIFO, a device, a link to nothing
        data = open(p, "rb").read()
        assert len(data) == d["size"], f"{p}: size {len(data)}, listed {d['size']}"
        assert hashlib.sha256(data).hexdigest() == d["sha256"], f"{p}: other SHA-256"
        if key != "input":
            listed.add(os.path.normpath(p))
dst = os.path.join(base, m["destination"])
present = {os.path.normpath(os.path.join(r, n)) for r, _, ns in os.walk(dst) for n in ns
           if n.endswith((".smf", ".log", ".glb", ".ply", ".obj", ".gltf", ".merged.ase"))}
assert present == listed, f"outputs not listed: {sorted(present - listed)}, listed but absent: {sorted(listed - present)}"
t = m["totals"]
assert t["files"] == len(m["files"])
for s in ("converted", "converted-with-warnings", "skipped", "failed"):
    assert t[s] == sum(f["status"] == s for f in m["files"]), s
PY
}

# The same manifest but for its times.
without_times() { python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); m.pop("started"); m.pop("finished"); print(json.dumps(m, indent=1))' "$1"; }

corpus_tree() {
  [ -d "$corpus" ] && ls "$corpus"/*.ase >/dev/null 2>&1 || skip "no ASE corpus at $corpus"
  mkdir -p src/a src/b/c
  local i=0 d
  for f in "$corpus"/*.ase; do
    case $((i % 3)) in 0) d=src ;; 1) d=src/a ;; *) d=src/b/c ;; esac
    cp "$f" "$d/"
    i=$((i + 1))
  done
  echo "$i"
}

case $mode in
corpus)
  n=$(corpus_tree)
  status=0
  "$tree" --log -j 4 src out 2> progress.txt || status=$?
  [ "$status" -eq 1 ] || fail "status $status on a corpus that loses geometry (want 1)"
  [ "$(grep -c '^\[ *[0-9]*/'"$n"'\] ' progress.txt)" -eq "$n" ] || fail "no progress line per file: $(head -3 progress.txt)"
  m=0
  while IFS= read -r -d '' f; do
    rel=${f#src/}
    "$facetor" "$f" single.smf > single.log || fail "single run failed: $rel"
    cmp -s single.smf "out/${rel%.ase}.smf" || fail "SMF differs from a single run: $rel"
    sed "s|single\.smf|out/${rel%.ase}.smf|" single.log | cmp -s - "out/${rel%.ase}.log" || fail "log differs: $rel"
    m=$((m + 1))
  done < <(find src -name '*.ase' -print0)
  [ "$m" -eq "$n" ] || fail "compared $m of $n"
  check_manifest out/manifest.json || fail "the manifest does not hold"
  clean=$(python3 -c 'import json; m=json.load(open("out/manifest.json")); print(m["totals"]["converted"], m["totals"]["converted-with-warnings"])')
  [ "$clean" = "11 19" ] || fail "clean and lossy files: $clean (want 11 19)"

  # Skip: the clean files alone are written, the others listed.
  status=0
  "$tree" -q --on-drop skip src skipped 2> skipped.txt || status=$?
  [ "$status" -eq 1 ] || fail "--on-drop skip: status $status"
  [ "$(find skipped -name '*.smf' | wc -l)" -eq 11 ] || fail "--on-drop skip wrote $(find skipped -name '*.smf' | wc -l) files"
  [ "$(grep -c '^facetor-tree: skipped: src/' skipped.txt)" -eq 19 ] || fail "the skipped files are not listed: $(cat skipped.txt)"
  check_manifest skipped/manifest.json || fail "the skip manifest does not hold"
  # Without --log the read drops the log: the SMF is the same all the same.
  while IFS= read -r -d '' f; do
    rel=${f#skipped/}
    "$facetor" "src/${rel%.smf}.ase" single.smf > /dev/null
    cmp -s single.smf "$f" || fail "SMF without --log differs from a single run: $rel"
  done < <(find skipped -name '*.smf' -print0)
  python3 - <<'PY' || fail "skipped entries do not match the whole run's losses"
import json
whole = {f["path"]: f for f in json.load(open("out/manifest.json"))["files"]}
for f in json.load(open("skipped/manifest.json"))["files"]:
    w = whole[f["path"]]
    assert (f["status"] == "skipped") == (w["status"] == "converted-with-warnings"), f["path"]
    assert f["check"] == w["check"], f["path"]
PY
  # Stop: nothing at all is converted.
  status=0
  "$tree" -q --on-drop stop src stopped 2> stopped.txt || status=$?
  [ "$status" -eq 1 ] || fail "--on-drop stop: status $status"
  [ -z "$(find stopped -name '*.smf')" ] || fail "--on-drop stop converted files"
  grep -q "would lose geometry: src/" stopped.txt || fail "--on-drop stop says nothing: $(cat stopped.txt)"
  # --repair: each file through facetor-merge --repair first, then converted;
  # the SMF and log what facetor gives on the merged file, nothing lost but
  # the texture values beyond facetor's table, which the merged file keeps
  # where facetor leaves them out again, and which are named.
  merge_program=$(dirname "$facetor")/facetor-merge
  status=0
  "$tree" -q --log --repair src repaired || status=$?
  [ "$status" -le 1 ] || fail "--repair: status $status on the corpus"
  if [ "$status" -eq 1 ]; then
    grep -q '"merge-texture-beyond-table"' repaired/manifest.json ||
      fail "--repair: status 1 on the corpus, but no file named for texture values beyond the table"
  fi
  while IFS= read -r -d '' f; do
    rel=${f#src/}
    status=0
    "$merge_program" --repair "$f" single.ase 2> /dev/null || status=$?
    [ "$status" -le 1 ] || fail "facetor-merge --repair failed: $rel"
    cmp -s single.ase "repaired/${rel%.ase}.merged.ase" || fail "--repair's merged file differs from facetor-merge's: $rel"
    "$facetor" single.ase single.smf > single.log || fail "single run of the merged file failed: $rel"
    cmp -s single.smf "repaired/${rel%.ase}.smf" || fail "--repair's SMF differs: $rel"
    sed -e "s|^single\.ase successfully converted to single\.smf$|repaired/${rel%.ase}.merged.ase successfully converted to repaired/${rel%.ase}.smf|" \
        -e "s|\*\* Could not read single\.ase|** Could not read repaired/${rel%.ase}.merged.ase|" single.log |
      cmp -s - "repaired/${rel%.ase}.log" || fail "--repair's log differs: $rel"
  done < <(find src -name '*.ase' -print0)
  check_manifest repaired/manifest.json || fail "the --repair manifest does not hold"
  # --merge alone: the files whose faces want the repair are named by it.
  status=0
  "$tree" -q --merge src merged || status=$?
  [ "$status" -eq 1 ] || fail "--merge: status $status (want 1: some faces want --repair)"
  grep -q '"merge-faces-not-repaired"' merged/manifest.json || fail "--merge: no file named for its unrepaired faces"
  check_manifest merged/manifest.json || fail "the --merge manifest does not hold"

  # The export formats: each file what facetor-export writes for it.
  export_program=$(dirname "$facetor")/facetor-export
  for format in glb ply smf-garland; do
    status=0
    "$tree" -q --format "$format" src "as-$format" || status=$?
    [ "$status" -eq 1 ] || fail "--format $format: status $status"
    ext=$format; [ "$format" = smf-garland ] && ext=smf
    while IFS= read -r -d '' f; do
      rel=${f#src/}
      rm -f "single.$ext"
      # The scene in glb and ply, as facetor-export writes an ASE file by
      # default; Garland's SMF holds facetor's mesh (--mesh) alone.
      mesh=(); [ "$format" = smf-garland ] && mesh=(--mesh)
      "$export_program" "${mesh[@]}" -f "$format" "$f" "single.$ext" > /dev/null 2>&1 || true  # 1 for a file of no face, or a scene with a part lost: written all the same
      cmp -s "single.$ext" "as-$format/${rel%.ase}.$ext" || fail "--format $format differs from facetor-export: $rel"
    done < <(find src -name '*.ase' -print0)
    check_manifest "as-$format/manifest.json" || fail "the $format manifest does not hold"
  done
  echo "tree_test corpus: $n files equal to single runs (SMF, GLB and PLY scenes, Garland's SMF, merged and repaired), manifests valid; skip wrote 11, stop none"
  ;;

refusals)
  python3 "$here/make_tree.py" src 6 20
  cp src/part00/model0001.ase src/part00/model0001.ASE
  status=0; "$tree" src out 2> err.txt || status=$?
  [ "$status" -eq 2 ] || fail "a collision: status $status"
  grep -q "would both be written to out/part00/model0001.smf" err.txt || fail "the collision is not named: $(cat err.txt)"
  [ ! -e out ] || fail "something was written despite the collision"
  rm src/part00/model0001.ASE
  for dst in src src/out src/part00; do
    status=0; "$tree" src "$dst" 2> err.txt || status=$?
    [ "$status" -eq 2 ] || fail "DST $dst inside SRC: status $status"
    grep -q overlap err.txt || fail "no word of the overlap: $(cat err.txt)"
  done
  mkdir -p outer/in
  cp -r src/part00 outer/in/
  status=0; "$tree" outer/in outer 2> err.txt || status=$?
  [ "$status" -eq 2 ] || fail "SRC inside DST: status $status"
  [ -z "$(find src outer -name '*.smf' -o -name 'manifest*')" ] || fail "an overlap wrote files"
  # An output that is a link to an input: refused, and the input unchanged.
  mkdir -p linked/part00
  ln -s "$work/src/part00/model0002.ase" linked/part00/model0002.smf
  before=$(sha256sum src/part00/model0002.ase)
  status=0; "$tree" src linked 2> err.txt || status=$?
  [ "$status" -eq 2 ] || fail "an output linked to an input: status $status"
  grep -q "is an input under another name" err.txt || fail "the linked output is not named: $(cat err.txt)"
  [ "$before" = "$(sha256sum src/part00/model0002.ase)" ] || fail "the input was overwritten"
  # SRC "." in a working folder since removed: a folder, but of no path.
  mkdir gone
  status=0; (cd gone && rmdir ../gone && "$tree" . ../gone-out 2> ../err.txt) || status=$?
  [ "$status" -eq 2 ] || fail "a source of no path: status $status"
  grep -q "^facetor-tree: \.: " err.txt || fail "the source of no path is not named: $(cat err.txt)"
  [ ! -e gone-out ] || fail "a source of no path wrote files"
  # Usage: three paths (facetor-tree *.ase out/), an unknown option, thread
  # counts and shards out of range or not numbers.
  for args in "src/part00/model0000.ase src/part00/model0001.ase out" "--bogus src out" "src/part00/model0000.ase out" \
      "-j 0 src out" "-j0 src out" "-j x src out" "-j 2x src out" \
      "--shard 0/4 src out" "--shard 5/4 src out" "--shard 1/0 src out" "--shard x/4 src out" \
      "--shard 1/x src out" "--shard 1/4x src out" "--shard 3 src out" "--shard 1/ src out"; do
    status=0; "$tree" $args 2> err.txt || status=$?
    [ "$status" -eq 2 ] || fail "'$args': status $status"
  done
  [ ! -e out ] || fail "a usage error wrote files"
  echo "tree_test refusals: collision, overlaps, linked output and usage errors refused with status 2"
  ;;

incremental)
  python3 "$here/make_tree.py" src 12 30
  mkdir -p src/links/folder
  ln -s ../part00/model0003.ase src/links/file.ase
  ln -s ../../part00 src/links/folder/entered
  "$tree" -q --log src out || fail "first run failed"
  [ -f out/links/file.smf ] || fail "a link to a file was not converted"
  [ ! -e out/links/folder/entered ] || fail "a linked folder was entered"
  check_manifest out/manifest.json || fail "first manifest"
  cp out/manifest.json first.json
  before=$(find out -name '*.smf' -newer first.json | wc -l)
  sleep 1.1
  "$tree" --log src out 2> second.txt || fail "second run failed"
  grep -q "13 were up to date" second.txt || fail "the second run converted again: $(tail -2 second.txt)"
  [ "$(find out -name '*.smf' -newer first.json | wc -l)" -eq "$before" ] || fail "outputs were rewritten"
  diff <(without_times first.json) <(without_times out/manifest.json) > /dev/null || fail "the manifest changed apart from its times"
  # A changed input is converted again, the others are not.
  python3 "$here/make_tree.py" changed 3 60
  cp changed/part00/model0002.ase src/part00/model0002.ase
  "$tree" --log src out 2> third.txt || fail "third run failed"
  grep -q "12 were up to date" third.txt || fail "not exactly one file converted again: $(tail -1 third.txt)"
  "$facetor" src/part00/model0002.ase single.smf > /dev/null
  cmp -s single.smf out/part00/model0002.smf || fail "the changed input's output is stale"
  check_manifest out/manifest.json || fail "third manifest"
  # A changed input whose time says it is old: its size tells.
  cp changed/part00/model0001.ase src/part00/model0004.ase
  touch -d 2001-01-01 src/part00/model0004.ase
  "$tree" --log src out 2> fourth.txt || fail "fourth run failed"
  grep -q "12 were up to date" fourth.txt || fail "a changed input of an old time was taken as up to date: $(tail -1 fourth.txt)"
  check_manifest out/manifest.json || fail "fourth manifest"
  "$tree" --force --log src out 2> forced.txt || fail "forced run failed"
  grep -q "up to date" forced.txt && fail "--force left files as they were"
  # Other options are another run: nothing is taken as up to date.
  "$tree" src out 2> nolog.txt || fail "run without logs failed"
  grep -q "up to date" nolog.txt && fail "a run without --log took the logged run's entries"
  # A file that fails does not stop the others: status 1, named.
  rm out/part00/model0001.smf
  mkdir out/part00/model0001.smf
  status=0; "$tree" -q src out 2> bad.txt || status=$?
  [ "$status" -eq 1 ] || fail "a failing file: status $status"
  grep -q "failed: src/part00/model0001.ase" bad.txt || fail "the failure is not named: $(cat bad.txt)"
  [ "$(python3 -c 'import json; print(json.load(open("out/manifest.json"))["totals"]["converted"])')" -eq 12 ] ||
    fail "the other files were not all converted"
  # A failed file is not up to date: once its output can be written, it is.
  rmdir out/part00/model0001.smf
  "$tree" src out 2> retried.txt || fail "the retry failed: $(cat retried.txt)"
  grep -q "12 were up to date" retried.txt || fail "the failed file was not converted again: $(tail -1 retried.txt)"
  [ -f out/part00/model0001.smf ] || fail "the failed file's output is missing after the retry"
  echo "tree_test incremental: up to date files kept, changes and --force converted, one failure named"
  ;;

shards)
  command -v parallel > /dev/null || fail "GNU parallel is needed (tools/install-deps)"
  python3 "$here/make_tree.py" src 80 20
  mkdir whole sharded
  (cd whole && "$tree" -q ../src dst) || fail "the whole run failed"
  (cd sharded && parallel --will-cite "$tree" -q --shard {}/4 ../src dst ::: 1 2 3 4) || fail "a shard failed"
  python3 - <<'PY' || fail "the shards overlap or miss files"
import json
seen = []
for k in range(1, 5):
    m = json.load(open(f"sharded/dst/manifest.shard-{k}-of-4.json"))
    assert m["options"]["shard"] == {"index": k, "count": 4}
    assert m["files"], f"shard {k} is empty"
    seen += [f["path"] for f in m["files"]]
assert len(seen) == len(set(seen)), "a file in two shards"
assert len(seen) == 80, f"{len(seen)} files in the shards"
PY
  (cd sharded && "$tree" -q --join dst) || fail "the join failed"
  (cd sharded && check_manifest dst/manifest.json) || fail "the joined manifest does not hold"
  diff <(without_times whole/dst/manifest.json) <(without_times sharded/dst/manifest.json) || fail "the join differs from the whole run"
  diff -r -x 'manifest*' whole/dst sharded/dst || fail "the shards' outputs differ from the whole run's"
  rm sharded/dst/manifest.shard-3-of-4.json
  status=0; (cd sharded && "$tree" --join dst) 2> err.txt || status=$?
  [ "$status" -eq 2 ] && grep -q "shards missing of 4: 3" err.txt || fail "a missing shard was not refused: $(cat err.txt)"
  echo "tree_test shards: 4 shards under parallel, disjoint, joined equal to the whole run"
  ;;

interrupt)
  python3 "$here/make_tree.py" src 300 1500
  total=$(find src -name '*.ase' | wc -l)
  # How long a whole run takes here, then an interrupt somewhere inside one.
  start=$(date +%s%N)
  # Without the page, which comes after the manifest: the interrupt falls
  # among the conversions.
  "$tree" -q -j 2 --no-page src timing || fail "the timing run failed"
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  # The signal comes at a random moment once a few outputs are in place,
  # not after a time measured on another run: under load the second run
  # may start slower (no file done yet) or go faster (every file done)
  # than the first, and a delay taken from the first then misses.
  delay=$(( RANDOM % (took / 4 + 1) ))
  # With job control the background run gets SIGINT at its default (a
  # script's background jobs otherwise start with it ignored, which
  # facetor-tree honours).
  set -m
  "$tree" -q -j 2 --no-page src out 2> err.txt &
  pid=$!
  set +m
  # Three outputs written: the first of them is in the run's records
  # (each is recorded as soon as it is put in place).
  while [ "$(find out -name '*.smf' 2> /dev/null | wc -l)" -lt 3 ] && kill -0 "$pid" 2> /dev/null; do sleep 0.005; done
  sleep "$(awk -v ms="$delay" 'BEGIN { print ms / 1000 }')"
  kill -INT "$pid"
  status=0; wait "$pid" || status=$?
  [ "$status" -eq 130 ] || fail "status $status after SIGINT (want 130: ended by the signal)"
  [ -z "$(find out -name '.facetor-*')" ] || fail "temporaries left: $(find out -name '.facetor-*')"
  check_manifest out/manifest.json || fail "the manifest does not match the outputs left"
  done=$(python3 -c 'import json; m=json.load(open("out/manifest.json")); print(len(m["files"]), m["interrupted"])')
  [ "${done#* }" = True ] || fail "an interrupted run's manifest says it is complete"
  [ "${done% *}" -lt "$total" ] || fail "all $total files done although interrupted"
  [ "${done% *}" -gt 0 ] || fail "no file done before the interrupt"
  # Every output left is whole: the same bytes as the uninterrupted run's.
  while IFS= read -r -d '' f; do
    cmp -s "$f" "timing/${f#out/}" || fail "an incomplete output: $f"
  done < <(find out -name '*.smf' -print0)
  echo "tree_test interrupt: SIGINT after ${delay} ms of ${took}: ${done% *} of $total files done, all whole, status $status"
  ;;
through-dst)
  box=$top/examples/box.ase
  mkdir -p S/a D
  cp "$box" S/a/b.ase
  cp "$box" S/a/b.merged.ase
  echo PRECIOUS >> S/a/b.merged.ase
  ln -s ../S/a D/a
  before=$(cd S && find . -type f -exec sha256sum {} + | sort)
  status=0; "$tree" --merge -j 1 S D 2> err.txt || status=$?
  [ "$status" -eq 2 ] || fail "a link in DST into SRC: status $status (want 2)"
  grep -q "is a folder of the source S under another name" err.txt || fail "the link is not named: $(cat err.txt)"
  [ "$before" = "$(cd S && find . -type f -exec sha256sum {} + | sort)" ] || fail "SRC was written through DST/a"
  # The link deeper down, and to SRC itself.
  rm D/a; mkdir -p D/x; ln -s ../../S D/x/y; mkdir -p S/x; cp "$box" S/x/y.ase
  status=0; "$tree" S D 2> err.txt || status=$?
  [ "$status" -eq 0 ] || fail "a link to SRC beside the outputs, not on their way: status $status: $(cat err.txt)"
  rm -rf D S/x; mkdir D; ln -s ../S/a D/a; rm D/a; ln -s .. D/a   # D/a is D: no overlap
  status=0; "$tree" -q S D 2> err.txt || status=$?
  [ "$status" -eq 0 ] || fail "a harmless link in DST refused: $(cat err.txt)"
  rm -rf D; mkdir D
  [ "$before" = "$(cd S && find . -type f -exec sha256sum {} + | sort)" ] || fail "SRC changed"
  # Bind mounts, in a mount namespace of their own (root only).
  if [ "$(id -u)" -eq 0 ] && unshare -m true 2> /dev/null; then
    mkdir -p S/out B/a
    for how in "D S/out" "S/a B/a"; do
      set -- $how
      dst=D; [ "$1" = S/a ] && dst=B
      status=0
      unshare -m sh -c "mount --bind $1 $2 && exec \"$tree\" --merge -q S $dst" 2> err.txt || status=$?
      [ "$status" -eq 2 ] || fail "mount --bind $1 $2: status $status (want 2): $(cat err.txt)"
      grep -q "under another name" err.txt || fail "mount --bind $1 $2: not named: $(cat err.txt)"
    done
    [ -z "$(ls -A S/out)" ] || fail "outputs in SRC through a bind mount"
    rmdir S/out
    [ "$before" = "$(cd S && find . -type f -exec sha256sum {} + | sort)" ] || fail "SRC changed through a bind mount"
    echo "tree_test through-dst: links and bind mounts into SRC refused, SRC intact"
  else
    echo "tree_test through-dst: links into SRC refused, SRC intact; bind mounts not tried (not root, or no unshare -m)"
  fi
  ;;

hostile-dst)
  box=$top/examples/box.ase
  mkdir -p S/a
  cp "$box" S/a/b.ase
  cp "$box" S/c.ase
  # Each within a time that a hang or an endless read would overrun, and
  # under a memory limit that reading /dev/zero would reach.
  run_bounded() { (ulimit -v 2000000; exec timeout -s KILL 60 "$tree" "$@"); }
  for kind in fifo zero; do
    for name in manifest.json manifest.shard-1-of-2.json; do
      rm -rf D; mkdir D
      if [ $kind = fifo ]; then mkfifo "D/$name"; else ln -s /dev/zero "D/$name"; fi
      shard=; [ "$name" = manifest.json ] || shard="--shard 1/2"
      status=0; run_bounded -q $shard S D 2> err.txt || status=$?
      [ "$status" -eq 2 ] || fail "D/$name a $kind: status $status (want 2, refused)"
      grep -q "D/$name is not a regular file; nothing done" err.txt || fail "D/$name a $kind: $(cat err.txt)"
    done
  done
  # The page's file: the run is done, the page left out with a word.
  rm -rf D; mkdir D; mkfifo D/index.html
  status=0; run_bounded -q S D 2> err.txt || status=$?
  [ "$status" -eq 0 ] || fail "D/index.html a FIFO: status $status"
  grep -q "index.html: not a regular file" err.txt || fail "D/index.html a FIFO: $(cat err.txt)"
  check_manifest D/manifest.json || fail "the manifest beside a FIFO page"
  # A manifest too large to be one is not read (the run converts again).
  rm -rf D; "$tree" -q S D
  python3 -c 'import sys; open(sys.argv[1], "a").write(" " * (256 << 20))' D/manifest.json
  status=0; run_bounded S D 2> err.txt || status=$?
  [ "$status" -eq 0 ] || fail "an oversized manifest: status $status"
  grep -q "were up to date" err.txt && fail "an oversized manifest was read"
  # A join whose shard manifest names /dev/zero and a FIFO as inputs.
  rm -rf D; "$tree" -q --shard 1/1 S D
  mkfifo fifo.ase
  python3 - D/manifest.shard-1-of-1.json "$work/fifo.ase" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
m["files"][0]["input"]["path"] = "/dev/zero"
m["files"][1]["input"]["path"] = sys.argv[2]
json.dump(m, open(sys.argv[1], "w"))
PY
  status=0; run_bounded -q --join D 2> err.txt || status=$?
  [ "$status" -eq 0 ] || fail "a join naming /dev/zero: status $status: $(cat err.txt)"
  # Without the rows the shard kept, the page would read the inputs again:
  # not these.
  rm -rf D/.facetor-pictures
  status=0; run_bounded -q --join D 2> err.txt || status=$?
  [ "$status" -eq 0 ] || fail "a join naming /dev/zero, no rows kept: status $status: $(cat err.txt)"
  [ "$(grep -c "not read again" D/index.html)" -ge 2 ] || fail "the page of the join does not say the files were not read"
  echo "tree_test hostile-dst: FIFOs and /dev/zero as manifests refused, an oversized one ignored, a join reads none of them"
  ;;

memory)
  python3 "$here/make_tree.py" src 12 30
  # Limits from where the program barely loads to where it runs.
  seen=
  for kb in 9000 12000 15000 18000 21000 24000 27000 30000 40000 60000 90000; do
    for jobs in 1 4; do
      rm -rf out
      status=0; (ulimit -v $kb; exec "$tree" -q -j $jobs src out) > /dev/null 2> err.txt || status=$?
      case $status in
        0) ;;
        2) grep -q "^facetor-tree: .*\(out of memory\|Resource temporarily unavailable\|Cannot allocate memory\)$" err.txt || fail "ulimit -v $kb, -j $jobs: status 2 without the cause: $(cat err.txt)" ;;
        127) grep -q "error while loading shared libraries" err.txt || fail "ulimit -v $kb: status 127: $(cat err.txt)"
             continue ;;  # the system's loader, before the program: not the program's to report
        *) fail "ulimit -v $kb, -j $jobs: status $status: $(head -c 300 err.txt)" ;;
      esac
      seen="$seen $status"
    done
  done
  case "$seen" in *0*) ;; *) fail "no limit let the run finish:$seen" ;; esac
  case "$seen" in *2*) ;; *) fail "no limit was low enough to matter:$seen" ;; esac
  echo "tree_test memory: statuses under ulimit -v:$seen"
  ;;

odd-inputs)
  box=$top/examples/box.ase
  mkdir -p src/d
  cp "$box" src/good.ase
  ln -s nowhere.ase src/dangling.ase
  ln -s loop-b.ase src/loop-a.ase
  ln -s loop-a.ase src/loop-b.ase
  mkfifo src/d/pipe.ase
  odd="dangling.ase loop-a.ase loop-b.ase d/pipe.ase"
  # A device (/dev/zero's) where this may make one.
  if mknod src/zero.ase c 1 5 2> /dev/null; then odd="$odd zero.ase"; fi
  status=0; timeout -s KILL 60 "$tree" src out 2> err.txt || status=$?
  [ "$status" -eq 1 ] || fail "odd inputs: status $status (want 1)"
  for f in $odd; do
    grep -q "^facetor-tree: failed: src/$f: src/$f: " err.txt || fail "$f not named as failed: $(cat err.txt)"
  done
  set -- $odd
  grep -q "$# failed" err.txt || fail "the summary does not count them: $(tail -1 err.txt)"
  python3 - <<'PY' || fail "the manifest does not give each its cause"
import json
m = {f["path"]: f for f in json.load(open("out/manifest.json"))["files"]}
assert m["good.ase"]["status"] == "converted"
for name, cause in (("dangling.ase", "a link to nothing"), ("loop-a.ase", "a link loop"), ("d/pipe.ase", "a FIFO")):
    assert m[name]["status"] == "failed", name
    assert cause in m[name]["error"], (name, m[name]["error"])
PY
  check_manifest out/manifest.json || fail "the manifest does not hold"
  echo "tree_test odd-inputs: a dangling link, a link loop and a FIFO each failed with its cause"
  ;;

backslash)
  mkdir src
  python3 "$here/make_tree.py" gen 2 10
  cp gen/part00/model0000.ase 'src/x\b.ase'
  cp gen/part00/model0001.ase src/b.ase
  "$tree" -q src out || fail "the run failed"
  [ -f 'out/x\b.smf' ] && [ -f out/b.smf ] || fail "the outputs: $(ls out)"
  grep -q 'href="x%5Cb.smf"' out/index.html || fail "x\\b.ase does not link to x\\b.smf: $(grep -o 'href="[^"]*smf"' out/index.html)"
  [ "$(grep -c 'href="b.smf"' out/index.html)" -eq 1 ] || fail "b.smf linked from two rows"
  echo "tree_test backslash: x\\b.ase links to its own output"
  ;;

stale)
  python3 "$here/make_tree.py" src 4 30
  python3 "$here/make_tree.py" other 4 30
  "$tree" -q src out || fail "first run failed"
  # A same-size edit with an older time, as cp -p, rsync -a and tar leave it.
  f=part00/model0001.ase
  python3 - "src/$f" <<'PY'
import sys
p = sys.argv[1]
data = bytearray(open(p, "rb").read())
i = data.index(b"*MESH_VERTEX ")
j = data.index(b"\n", i)
line = data[i:j]
k = line.rindex(b".") + 1          # a digit of the last coordinate
line[k] = ord("1") if line[k] != ord("1") else ord("2")
data[i:j] = line
open(p + ".new", "wb").write(data)
PY
  touch -r "src/$f" "src/$f.new"
  mv "src/$f.new" "src/$f"
  touch -d 2001-01-01 "src/$f"
  "$tree" src out 2> second.txt || fail "second run failed"
  grep -q "3 were up to date" second.txt || fail "a same-size edit of an old time was taken as up to date: $(tail -1 second.txt)"
  "$facetor" "src/$f" single.smf > /dev/null
  cmp -s single.smf "out/${f%.ase}.smf" || fail "the edited input's output is stale"
  check_manifest out/manifest.json || fail "the manifest after the edit"
  # Touched but not changed: read for its digest, not converted.
  touch src/part00/model0002.ase
  "$tree" src out 2> third.txt || fail "third run failed"
  grep -q "4 were up to date" third.txt || fail "a touched input was converted again: $(tail -1 third.txt)"

  # --on-drop skip: an older output of a file now skipped goes.
  box=$top/examples/box.ase
  mkdir -p skip/src; cp "$box" skip/src/a.ase
  "$tree" -q skip/src skip/out || fail "the clean run failed"
  [ -f skip/out/a.smf ] || fail "no output for the clean file"
  # Now it loses a face (its face count says one more than its list holds).
  sed 's/\*MESH_NUMFACES 12/*MESH_NUMFACES 13/' "$box" > skip/src/a.ase
  status=0; "$tree" -q --on-drop skip skip/src skip/out 2> skip.txt || status=$?
  [ "$status" -eq 1 ] || fail "--on-drop skip: status $status: $(cat skip.txt)"
  grep -q '"status": "skipped"' skip/out/manifest.json || fail "a.ase not skipped"
  [ ! -e skip/out/a.smf ] || fail "--on-drop skip left the older a.smf beside an entry that says skipped"
  check_manifest skip/out/manifest.json || fail "the skip manifest"

  # Temporaries: one a SIGKILLed run left, one another process still writes.
    echo stale > out/part00/.facetor-AbC123
  exec 7> out/part00/.facetor-XyZ789
  echo mine > out/part00/.facetor-not-ours
  "$tree" -q --force src out || fail "the run after a kill failed"
  [ ! -e out/part00/.facetor-AbC123 ] || fail "an abandoned temporary was left"
  [ -e out/part00/.facetor-XyZ789 ] || fail "a temporary another process holds open was removed"
  [ -e out/part00/.facetor-not-ours ] || fail "a file of another name was removed"
  exec 7>&-
  # And those a real SIGKILL left behind: with --log, a file's log is a
  # temporary from the start of its read to the end of its conversion.
  python3 "$here/make_tree.py" big 1 600000
  set -m
  "$tree" -q --log -j 1 --no-page big bigout 2> /dev/null &
  pid=$!
  set +m
  for _ in $(seq 2000); do
    [ -n "$(find bigout -name '.facetor-*' 2> /dev/null)" ] && break
    sleep 0.005
  done
  kill -KILL "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  left=$(find bigout -name '.facetor-*' | wc -l)
  [ "$left" -gt 0 ] || skip "the run ended before its kill left a temporary"
  "$tree" -q --no-page big bigout || fail "the run after SIGKILL failed"
  [ -z "$(find bigout -name '.facetor-*')" ] || fail "temporaries of the killed run left: $(find bigout -name '.facetor-*')"
  echo "tree_test stale: an old-time edit converted again, a touched file not; skip removed the old output; $left temporaries of a SIGKILLed run removed"
  ;;

one-read)
  command -v strace > /dev/null || skip "no strace"
  python3 "$here/make_tree.py" src 6 30
  cp "$top/examples/box.ase" src/box.ase
  strace -f -qq -e trace=open,openat -o trace.txt "$tree" -q --log -j 2 src out || fail "the run failed"
  n=0
  while IFS= read -r -d '' f; do
    opened=$(grep -c "\"$f\"" trace.txt || true)
    [ "$opened" -eq 1 ] || fail "$f opened $opened times (want 1: the report, the conversion, the hash and the picture from one read)"
    n=$((n + 1))
  done < <(find src -name '*.ase' -print0)
  [ -n "$(find out/.facetor-pictures -name '*.png')" ] || fail "no picture drawn"
  echo "tree_test one-read: each of $n inputs opened once, page included"
  ;;

changing)
  python3 "$here/make_tree.py" src 1 600000
  python3 "$here/make_tree.py" other 1 500000
  f=part00/model0000.ase
  a=$(sha256sum < "src/$f" | cut -d' ' -f1)
  b=$(sha256sum < "other/$f" | cut -d' ' -f1)
  "$facetor" "src/$f" a.smf > /dev/null
  "$facetor" "other/$f" b.smf > /dev/null
  # With --log the log's temporary exists from before the read to the end
  # of the conversion: the input is replaced (renamed over) inside that.
  "$tree" -q --log -j 1 --no-page src out 2> err.txt &
  pid=$!
  for _ in $(seq 4000); do
    [ -n "$(find out -name '.facetor-*' 2> /dev/null)" ] && break
    sleep 0.005
  done
  sleep 0.05
  mv "other/$f" "src/$f"
  wait "$pid" || fail "the run failed: $(cat err.txt)"
  recorded=$(python3 -c 'import json; print(json.load(open("out/manifest.json"))["files"][0]["input"]["sha256"])')
  if [ "$recorded" = "$a" ]; then
    cmp -s a.smf "out/${f%.ase}.smf" || fail "the first version's hash recorded over another SMF"
    "$tree" --log --no-page src out 2> again.txt || fail "the run after the change failed"
    grep -q "were up to date" again.txt && fail "the changed input was taken as up to date"
    cmp -s b.smf "out/${f%.ase}.smf" || fail "the next run did not convert the new version"
    echo "tree_test changing: replaced during its read: the bytes read recorded, converted again next time"
  elif [ "$recorded" = "$b" ]; then
    cmp -s b.smf "out/${f%.ase}.smf" || fail "the new version's hash recorded over the first version's SMF"
    echo "tree_test changing: replaced before its read: the new version converted and recorded"
  else
    fail "the recorded SHA-256 is neither version's: $recorded"
  fi
  ;;

*) fail "unknown mode" ;;
esac
