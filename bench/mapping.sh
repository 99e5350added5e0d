#!/usr/bin/env bash
# Where reading through a memory mapping starts to pay on this machine:
# read() in 128 KiB blocks against mapped windows, on files from 1 MB to the
# full 300 MB corpus file, from the page cache. Run by
# `bench/run.sh --mapping`; prints a markdown table (median of 7 runs, in
# milliseconds).
#
# Environment:
#   BENCH_DIR   corpus directory with big.txt (default /tmp/tarnwick-bench;
#               bench/run.sh builds it)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=${BENCH_DIR:-/tmp/tarnwick-bench}
big=$dir/big.txt
[[ -f $big ]] || { echo "mapping.sh: no $big; run bench/run.sh once first" >&2; exit 1; }
probe=$dir/bin/read_or_map
mkdir -p "$dir/bin"
g++ -std=c++20 -O2 -o "$probe" "$here/read_or_map.cpp"

ways=(read map map-populate map-whole)
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "| file | $(IFS='|'; echo "${ways[*]}" | sed 's/|/ | /g') |"
echo "|---|$(printf -- '--:|%.0s' "${ways[@]}")"
for mb in 1 8 64 300; do
  file=$dir/big.txt
  if ((mb < 300)); then
    file=$dir/mapping-$mb.txt
    [[ -f $file ]] || head -c $((mb * 1000000)) "$big" > "$file"
  fi
  cat "$file" > /dev/null
  row="| $mb MB |"
  for way in "${ways[@]}"; do
    ms=$(for _ in 1 2 3 4 5 6 7; do "$probe" "$way" "$file" | awk '{ print $1 * 1000 }'; done | median)
    row+=" $ms |"
  done
  echo "$row"
done
