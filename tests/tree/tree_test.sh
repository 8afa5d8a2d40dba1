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
      "$export_program" -f "$format" "$f" "single.$ext" > /dev/null 2>&1 || true  # 1 for a file of no face, written all the same
      cmp -s "single.$ext" "as-$format/${rel%.ase}.$ext" || fail "--format $format differs from facetor-export: $rel"
    done < <(find src -name '*.ase' -print0)
    check_manifest "as-$format/manifest.json" || fail "the $format manifest does not hold"
  done
  echo "tree_test corpus: $n files equal to single runs (SMF, GLB, PLY, Garland's SMF, merged and repaired), manifests valid; skip wrote 11, stop none"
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
  delay=$(( took / 8 + RANDOM % (took * 4 / 10 + 1) ))
  # With job control the background run gets SIGINT at its default (a
  # script's background jobs otherwise start with it ignored, which
  # facetor-tree honours).
  set -m
  "$tree" -q -j 2 --no-page src out 2> err.txt &
  pid=$!
  set +m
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
*) fail "unknown mode" ;;
esac
