#!/usr/bin/env bash
# Memory on lines without end: one 3 GiB line (UTF-8, and UTF-16 after its
# mark), and /dev/zero, which is one line that never ends. Each tool runs once per case under a time limit;
# the report gives wall time, peak RSS and what the tool wrote or how it
# ended. Run by `bench/run.sh --limits`.
#
# Environment:
#   TARNWICK       binary (default build-bench/tarnwick)
#   LIMITS_DIR     where the 3 GiB file is made (default /tmp/tarnwick-limits)
#   LIMITS_SECONDS time limit per run (default 60; /dev/zero runs get 10)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
tw=${TARNWICK:-$repo/build-bench/tarnwick}
dir=${LIMITS_DIR:-/tmp/tarnwick-limits}
limit=${LIMITS_SECONDS:-60}
mkdir -p "$dir"
huge=$dir/huge-line.txt
# 3 GiB of words and no line end; the pattern below is not in it.
if [[ $(stat -c %s "$huge" 2> /dev/null || echo 0) != 3221225472 ]]; then
  # yes ends on SIGPIPE once head has its bytes.
  set +o pipefail
  yes 'lorem ipsum dolor sit amet, consectetur adipiscing elit' | tr -d '\n' |
    head -c 3221225472 > "$huge"
  set -o pipefail
fi

# The same words as UTF-16LE after its mark, with a character above U+FFFF
# that takes a surrogate pair: 3 GiB of bytes.
huge16=$dir/huge-line-utf16.txt
if [[ $(stat -c %s "$huge16" 2> /dev/null || echo 0) != 3221225474 ]]; then
  set +o pipefail
  yes 'lorem ipsum dolor sit amet, consectetur adipiscing elit 😀' | tr -d '\n' |
    head -c 1048576 | iconv -f UTF-8 -t UTF-16LE | head -c 1048576 > "$dir/chunk16"
  set -o pipefail
  { printf '\xff\xfe'; for _ in $(seq 3072); do cat "$dir/chunk16"; done; } > "$huge16"
  rm -f "$dir/chunk16"
fi

# The same line with a match of a regular expression 4 KiB into it, and one
# with a match at its end: the engine searches it in windows.
matchStart=$dir/huge-line-match-start.txt
if [[ ! -s $matchStart ]]; then
  { head -c 4096 "$huge"; printf 'zzzz x'; tail -c +4097 "$huge"; } > "$matchStart"
fi
matchEnd=$dir/huge-line-match-end.txt
if [[ ! -s $matchEnd ]]; then
  { cat "$huge"; printf 'zzzz x'; } > "$matchEnd"
fi
# run TITLE SECONDS COMMAND...: one line of the report. The tool is the
# child of time(1), which reports its peak RSS also when it is killed at
# the limit.
run() {
  local title=$1 seconds=$2
  shift 2
  local t0 t1 out rss pid tool killed=''
  t0=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$dir/rss" "$@" > "$dir/out" 2> "$dir/err" &
  pid=$!
  local deadline=$((SECONDS + seconds))
  while kill -0 "$pid" 2> /dev/null; do
    if ((SECONDS >= deadline)); then
      tool=$(pgrep -P "$pid" || true)
      [[ -n $tool ]] && kill -KILL "$tool"
      killed='(killed at the limit) '
      break
    fi
    sleep 0.05
  done
  wait "$pid" 2> /dev/null || true
  t1=$EPOCHREALTIME
  rss=$(grep -E '^[0-9]+$' "$dir/rss" | tail -n 1)
  out="$killed$(head -c 200 "$dir/out" | tr '\r\n' '  ')"
  [[ -s $dir/err ]] && out+=" stderr: $(grep -v '^Command' "$dir/err" | head -c 120 | tr '\n' ' ')"
  printf "| %s | %s | %.2f | %.1f | %s |\n" "$title" "$(basename "$1")" \
    "$(awk -v a="${t0/./}" -v b="${t1/./}" 'BEGIN { print (b - a) / 1e6 }')" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$out"
}

echo '| case | tool | wall s | peak RSS MiB | output / end |'
echo '|---|---|--:|--:|---|'
for args in '-c zzzz' '-v -c zzzz' 'zzzz'; do
  run "3 GiB line, \`$args\`" "$limit" "$tw" $args "$huge"
done
for args in '-c zzzz' '-v -c zzzz' 'zzzz'; do
  run "3 GiB UTF-16 line, \`$args\`" "$limit" "$tw" $args "$huge16"
done
for args in '-c' '-l'; do
  run "3 GiB line, match 4 KiB in, \`$args zzzz\\s?x\`" "$limit" "$tw" $args 'zzzz\s?x' "$matchStart"
  run "3 GiB line, match at its end, \`$args zzzz\\s?x\`" "$limit" "$tw" $args 'zzzz\s?x' "$matchEnd"
done
run '3 GiB line, `-c zzzz`' "$limit" grep -c zzzz "$huge"
run '3 GiB line, `-c zzzz`' "$limit" rg -c zzzz "$huge"
run '3 GiB line, `-c zzzz`' "$limit" ugrep -c zzzz "$huge"
for t in "$tw" grep rg ugrep; do
  run '/dev/zero, `-c zzzz`, 10 s' 10 "$t" -c zzzz /dev/zero
done
# Without -c the line must be kept until it is longer than the regex engine
# takes; then it is dropped.
run '/dev/zero, `zzzz`, 20 s' 20 "$tw" zzzz /dev/zero
