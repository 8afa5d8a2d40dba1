#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages as roff: groff and man have nothing to warn of, every .RS
# is closed before the next item (.TP) or section (.SH) so that no option's
# text nests inside another's, and no shell-quoting leftover ('"'"') is in
# the text.
#   tests/manual_pages_test.sh DOCDIR
set -euo pipefail
doc=$1
command -v groff > /dev/null || { echo "SKIP: no groff"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
for page in "$doc"/*.1; do
  warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed on $page: $warnings"
  [ -z "$warnings" ] || fail "groff warns of $page: $warnings"
  if command -v man > /dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null) || true
    [ -z "$warnings" ] || fail "man warns of $page: $warnings"
  fi
  awk -v page="$page" '
    /^\.RS/ { depth++ }
    /^\.RE/ { if (--depth < 0) { print page ":" NR ": .RE without .RS"; bad = 1; depth = 0 } }
    /^\.(TP|SH)/ && depth > 0 { print page ":" NR ": " $0 " inside an open .RS"; bad = 1; depth = 0 }
    END { if (depth > 0) { print page ": .RS left open at the end"; bad = 1 } exit bad }' "$page" ||
    fail "$page nests its text"
  ! grep -n "'\"'\"'" "$page" || fail "$page holds a shell-quoting leftover"
done
echo "manual_pages: $(ls "$doc"/*.1 | wc -l) pages, no warnings, no nesting, no leftovers"
