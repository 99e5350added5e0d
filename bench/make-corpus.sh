#!/usr/bin/env bash
# Builds the benchmark corpus from the C/C++ headers installed on this machine.
#
#   bench/make-corpus.sh [--quick] [DIR]
#
# DIR defaults to $BENCH_DIR, else /tmp/tarnwick-bench (full) or
# /tmp/tarnwick-bench-quick (--quick). It lives outside the repository by
# default so that tools which honour .gitignore see the same files as we do.
#
# Files (full size / --quick size):
#   headers.txt     every usable header under /usr/include, concatenated once
#   big.txt         headers.txt repeated to 300 MB / 30 MB
#   big-prefix.txt  first 30 MB / 3 MB of big.txt (peak-RSS flatness check)
#   big-utf8mark.txt  the UTF-8 mark and the first 100 MB / 10 MB of big.txt
#   big-utf16.txt   UTF-16LE with BOM, made from the first 100 MB / 10 MB of
#                   big.txt, so about 200 MB / 20 MB on disk
#   tree/           20,000 / 2,000 small files (about 5 KB each) in ONE
#                   directory, cut from big.txt at line boundaries
#   longline.txt    one 50 MB / 5 MB line: big.txt with newlines turned to spaces
#   oneline.txt     a file of one short line, holding EHOSTUNREACH (a run's
#                   fixed cost)
#
# Idempotent: a file that already exists is kept. Delete DIR to rebuild it
# (e.g. after changing the sizes below).
set -euo pipefail

quick=0
if [[ ${1:-} == --quick ]]; then quick=1; shift; fi

if ((quick)); then
  dir=${1:-${BENCH_DIR:-/tmp/tarnwick-bench-quick}}
  big_mb=30 prefix_mb=3 utf16_src_mb=10 tree_files=2000 tree_src_mb=10 long_mb=5
else
  dir=${1:-${BENCH_DIR:-/tmp/tarnwick-bench}}
  big_mb=300 prefix_mb=30 utf16_src_mb=100 tree_files=20000 tree_src_mb=100 long_mb=50
fi
MB=$((1000 * 1000))

# Byte-wise tools everywhere in here: the text is handled as bytes, not
# characters, and that must not depend on the caller's locale.
export LC_ALL=C

mkdir -p "$dir"
cd "$dir"

say() { printf 'make-corpus: %s\n' "$*" >&2; }

# first_mb SRC N: the first N MB of SRC, cut back to the last complete line.
# (sed '$d' drops the final line, which is the partial one after head -c;
# losing one whole line when the cut happens to fall on a newline is harmless.)
first_mb() {
  head -c $(($2 * MB)) "$1" | sed '$d'
}

# --- headers.txt -----------------------------------------------------------
# Only headers that every tool reads the same way: valid UTF-8, no NUL byte
# (grep would call the file binary), no CR (we split lines at a lone CR,
# grep-style tools do not, and line counts would differ for reasons that
# have nothing to do with speed).
if [[ ! -s headers.txt ]]; then
  say "collecting headers from /usr/include"
  find /usr/include -type f -name '*.h' -print0 | sort -z > all.lst
  # Files with any line that is not valid UTF-8 (-x '.*' fails on such a line).
  xargs -0 env LC_ALL=C.UTF-8 grep -laxv '.*' < all.lst > bad.lst || true
  # Files with a NUL or a CR byte.
  xargs -0 grep -laP '[\x00\r]' < all.lst >> bad.lst || true
  tr '\0' '\n' < all.lst | grep -vxFf bad.lst > good.lst || true
  say "$(wc -l < good.lst) headers usable, $(sort -u bad.lst | wc -l) skipped"
  # Concatenate. awk '1' copies every line unchanged and ends a file's last
  # line with a newline if it lacks one, so that files never merge.
  tr '\n' '\0' < good.lst | xargs -0 awk 1 > headers.tmp
  mv headers.tmp headers.txt
  rm -f all.lst bad.lst good.lst
fi

# --- big.txt -----------------------------------------------------------------
if [[ ! -s big.txt ]]; then
  say "big.txt (${big_mb} MB)"
  src_size=$(stat -c %s headers.txt)
  copies=$(((big_mb * MB) / src_size + 1))
  for ((i = 0; i < copies; i++)); do cat headers.txt; done > big.tmp
  first_mb big.tmp "$big_mb" > big.tmp2
  rm big.tmp
  mv big.tmp2 big.txt
fi

# --- big-prefix.txt ------------------------------------------------------------
if [[ ! -s big-prefix.txt ]]; then
  say "big-prefix.txt (${prefix_mb} MB)"
  first_mb big.txt "$prefix_mb" > big-prefix.tmp
  mv big-prefix.tmp big-prefix.txt
fi

# --- big-utf16.txt -------------------------------------------------------------
if [[ ! -s big-utf16.txt ]]; then
  say "big-utf16.txt (UTF-16LE + BOM, from ${utf16_src_mb} MB of big.txt)"
  {
    printf '\xff\xfe'
    first_mb big.txt "$utf16_src_mb" | iconv -f UTF-8 -t UTF-16LE
  } > big-utf16.tmp
  mv big-utf16.tmp big-utf16.txt
fi

# --- big-utf8mark.txt ----------------------------------------------------------
if [[ ! -s big-utf8mark.txt ]]; then
  say "big-utf8mark.txt (UTF-8 mark + the first ${utf16_src_mb} MB of big.txt)"
  { printf '\xef\xbb\xbf'; first_mb big.txt "$utf16_src_mb"; } > big-utf8mark.tmp
  mv big-utf8mark.tmp big-utf8mark.txt
fi

# --- tree/ -------------------------------------------------------------------
# split -n l/N makes exactly N files of about equal size, each ending at a
# line boundary. A marker outside the tree records that it is complete, so
# that an interrupted run is redone rather than half-used.
if [[ ! -e tree.done ]]; then
  say "tree/ (${tree_files} files from ${tree_src_mb} MB)"
  rm -rf tree tree.tmp
  mkdir tree.tmp
  first_mb big.txt "$tree_src_mb" > tree-src.tmp
  split -n "l/$tree_files" -a 5 -d --additional-suffix=.h tree-src.tmp tree.tmp/f
  rm tree-src.tmp
  mv tree.tmp tree
  touch tree.done
fi

# --- longline.txt --------------------------------------------------------------
if [[ ! -s longline.txt ]]; then
  say "longline.txt (one ${long_mb} MB line)"
  { first_mb big.txt "$long_mb" | tr '\n' ' '; echo; } > longline.tmp
  mv longline.tmp longline.txt
fi

# --- oneline.txt ---------------------------------------------------------------
if [[ ! -s oneline.txt ]]; then
  say "oneline.txt (one line)"
  grep -m 1 EHOSTUNREACH headers.txt > oneline.tmp
  mv oneline.tmp oneline.txt
fi

say "corpus ready in $dir"
ls -l "$dir" >&2
