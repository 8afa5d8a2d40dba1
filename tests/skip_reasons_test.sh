#!/bin/sh
# SPDX-License-Identifier: MIT
# tests/skip_reasons.sh on a JUnit file of the kind CTest writes: a
# GoogleTest skip with a message of two lines, one with none, a script's
# skip after other output, a test that never ran, a passed and a failed one
# (not listed), XML escapes in names and output, and tests that share a
# reason on one line.  The file is moved to KEEP.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "skip_reasons_test: $*"; exit 1; }

cat > "$work/junit.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="6" failures="1" disabled="0" skipped="4">
	<testcase name="Corpus/File.Reads/absent  # GetParam() = &quot;&quot;" classname="Corpus" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>Running main() from gtest_main.cc
[ RUN      ] Corpus/File.Reads/absent
/src/tests/corpus_test.cpp:40: Skipped
no corpus at &quot;/x&quot;:
corpus tests skipped &amp; said so
[  SKIPPED ] Corpus/File.Reads/absent (0 ms)
[  SKIPPED ] 1 test, listed below:
</system-out>
	</testcase>
	<testcase name="Faults.Silent" classname="Faults.Silent" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Faults.Silent
/src/tests/faults_test.cpp:9: Skipped

[  SKIPPED ] Faults.Silent (0 ms)
</system-out>
	</testcase>
	<testcase name="Passes" classname="Passes" time="0.01" status="run">
		<system-out>/src/x.cpp:1: Skipped
not a skip: this test ran
</system-out>
	</testcase>
	<testcase name="Fails" classname="Fails" time="0.01" status="fail">
		<failure message="Failed"/>
		<system-out>broken &lt;here&gt;
</system-out>
	</testcase>
	<testcase name="BatchRecipe" classname="BatchRecipe" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>looking for the corpus
no ASE corpus at /x: batch recipe test skipped
</system-out>
	</testcase>
	<testcase name="NeedsFixture" classname="NeedsFixture" time="0" status="notrun">
		<skipped message="Fixture dependency failed"/>
	</testcase>
	<testcase name="Reader.1" classname="Reader.1" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIP: no reader here
</system-out>
	</testcase>
	<testcase name="Reader.2" classname="Reader.2" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIP: no reader here
</system-out>
	</testcase>
	<testcase name="Reader.3" classname="Reader.3" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIP: no reader here
</system-out>
	</testcase>
	<testcase name="Reader.4" classname="Reader.4" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIP: no reader here
</system-out>
	</testcase>
	<testcase name="Reader.5" classname="Reader.5" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIP: no reader here
</system-out>
	</testcase>
	<testcase name="Three.1" classname="Three.1" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>not on this system
</system-out>
	</testcase>
	<testcase name="Three.2" classname="Three.2" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>not on this system
</system-out>
	</testcase>
	<testcase name="Three.3" classname="Three.3" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>not on this system
</system-out>
	</testcase>
	<testcase name="Two.1" classname="Two.1" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>twice
</system-out>
	</testcase>
	<testcase name="Two.2" classname="Two.2" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>twice
</system-out>
	</testcase>
</testsuite>
EOF

expected='
Tests not run, and why (14):
  Corpus/File.Reads/absent  # GetParam() = "": no corpus at "/x": corpus tests skipped & said so
  Faults.Silent: (no reason given)
  BatchRecipe: no ASE corpus at /x: batch recipe test skipped
  NeedsFixture: Fixture dependency failed
  Reader.1, Reader.2 and 3 more: SKIP: no reader here
  Three.1, Three.2 and Three.3: not on this system
  Two.1 and Two.2: twice'
got=$(sh "$top/tests/skip_reasons.sh" "$work/junit.xml" "$work/kept.xml"; echo x)
got=${got%x}
[ "$got" = "$expected
" ] || fail "listed:
$got
expected:
$expected"
[ -f "$work/kept.xml" ] && [ ! -e "$work/junit.xml" ] || fail "the JUnit file was not moved to KEEP"

# Without a JUnit file (a plain ctest run) nothing is listed.
[ -z "$(sh "$top/tests/skip_reasons.sh" "$work/junit.xml" "$work/kept.xml")" ] || fail "listed skips without a JUnit file"

# Nothing skipped: nothing listed.
printf '<testsuite>\n<testcase name="A" status="run">\n</testcase>\n</testsuite>\n' > "$work/none.xml"
[ -z "$(sh "$top/tests/skip_reasons.sh" "$work/none.xml")" ] || fail "listed skips of a run without any"
echo "skip_reasons_test: every test not run listed with its reason"
