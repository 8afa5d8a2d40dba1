#!/bin/sh
# SPDX-License-Identifier: MIT
# Lists every test that CTest did not run, each with its reason, from the
# JUnit file of the run:
#
#   tests/skip_reasons.sh JUNIT.xml [KEEP]
#
# CTest's own summary names skipped tests without saying why; the reason is
# in each test's output: GoogleTest's GTEST_SKIP() message (the lines
# between "FILE:LINE: Skipped" and "[  SKIPPED ]"), or the last line a
# script printed before its status 77.  Tests that skip for the same reason
# share a line (three names at most).  The build's CTestCustom.cmake runs
# this after the tests of a test preset (which writes the JUnit file); the
# file is then moved to KEEP, so that a later run without one (plain ctest)
# lists nothing rather than the skips of an old run.  Always exits 0: the
# list is information, the tests' own statuses are the verdict.
junit=$1
[ -f "$junit" ] || exit 0
awk '
function decode(s) {
  gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
  gsub(/&apos;/, "\047", s); gsub(/&#10;/, " ", s); gsub(/&amp;/, "\\&", s)
  return s
}
function attribute(line, key,    rest) {
  rest = line
  if (!sub(".*[ \t]" key "=\"", "", rest)) return ""
  sub(/".*/, "", rest)
  return decode(rest)
}
function finish() {
  if (name == "" || !skipped) return
  reason = gtest ? gtest_reason : (last_line != "" ? last_line : message)
  if (reason == "") reason = "(no reason given)"
  count++
  if (!(reason in named)) reasons[++kinds] = reason
  if (++named[reason] <= 3) names[reason, named[reason]] = name
}
/<testcase / {
  finish()
  name = attribute($0, "name"); skipped = ($0 ~ /status="(notrun|disabled)"/)
  message = ""; last_line = ""; gtest_reason = ""; gtest = 0; in_skip = 0; in_out = 0
}
/<skipped/ { message = attribute($0, "message") }
/<system-out>/ { in_out = 1; sub(/.*<system-out>/, "") }
in_out {
  line = $0
  ended = sub(/<\/system-out>.*/, "", line)
  line = decode(line)
  if (in_skip && line ~ /^\[  SKIPPED \]/) in_skip = 0
  else if (in_skip && line != "") gtest_reason = gtest_reason (gtest_reason == "" ? "" : " ") line
  else if (line ~ /: Skipped$/) { in_skip = 1; gtest = 1 }
  if (line ~ /[^ \t]/ && line !~ /^\[/) last_line = line
  if (ended) in_out = 0
}
/<\/testcase>/ { finish(); name = "" }
END {
  if (count == 0) exit 0
  print ""
  print "Tests not run, and why (" count "):"
  for (i = 1; i <= kinds; i++) {
    r = reasons[i]
    n = named[r]
    if (n == 1) who = names[r, 1]
    else if (n == 2) who = names[r, 1] " and " names[r, 2]
    else if (n == 3) who = names[r, 1] ", " names[r, 2] " and " names[r, 3]
    else who = names[r, 1] ", " names[r, 2] " and " (n - 2) " more"
    print "  " who ": " r
  }
}
' "$junit"
[ -n "${2:-}" ] && mv -f "$junit" "$2"
exit 0
