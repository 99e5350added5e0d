#!/usr/bin/env bash
# Times tarnwick against the grep tools people already use.
#
#   bench/run.sh [--quick] [--runs N] [--cases ID,ID,...] [--out FILE] [--hyperfine]
#
#   --quick      30 MB corpus, 2,000-file tree, 3 timed runs: a smoke test
#                that finishes in a few minutes. Its numbers are not results.
#   --runs N     timed runs per tool and case (default 5, or 3 with --quick)
#   --cases      only these case ids (see `--list`)
#   --list       print the case ids and exit
#   --out FILE   markdown results (default bench/results-latest.md, or
#                bench/results-quick.md with --quick)
#   --limits     instead: memory on a 3 GiB line and on /dev/zero
#                (bench/limits.sh)
#   --mapping    instead: read() against memory mappings on this machine,
#                without tarnwick (bench/mapping.sh; needs the corpus)
#   --hyperfine  take the wall times from hyperfine instead of the built-in
#                loop (hyperfine runs one tool after the other, not
#                interleaved; RSS and counts still come from our own run)
#
# Environment:
#   TARNWICK        binary to benchmark (default: build-bench/tarnwick, built in
#                   Release first if needed)
#   BENCH_DIR       corpus directory (default /tmp/tarnwick-bench[-quick])
#   BENCH_LOCALE    locale for every tool (default C.UTF-8, what a user has)
#   BENCH_TIMEOUT   seconds before one tool run is killed (default 120)
#   BENCH_TOOLS     comma-separated tools to run (default: all; tarnwick first)
#
# Method: for every case, each round runs every tool once, in an order that
# rotates from round to round, so a slow drift of the machine (thermal,
# page cache, a background job) is shared by all tools instead of landing on
# whichever ran last. Round 0 is a warm-up: it fills the page cache and its
# output is what the answer check reads; it is not timed. The report gives
# the median wall time of the timed rounds and the largest peak RSS seen
# (/usr/bin/time %M, the tool process alone, not the feeding `cat`).
#
# Every tool writes to a file under $BENCH_DIR/out, never /dev/null: GNU grep
# notices /dev/null and stops at the first match, which would be no contest.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")

quick=0 runs='' only='' out='' use_hyperfine=0 list_only=0
if [[ ${1:-} == --limits ]]; then exec "$here/limits.sh"; fi
if [[ ${1:-} == --mapping ]]; then exec "$here/mapping.sh"; fi
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --cases) only=$2; shift ;;
    --out) out=$2; shift ;;
    --hyperfine) use_hyperfine=1 ;;
    --list) list_only=1 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument: $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done

if ((quick)); then
  dir=${BENCH_DIR:-/tmp/tarnwick-bench-quick}
  runs=${runs:-3}
  out=${out:-$here/results-quick.md}
else
  dir=${BENCH_DIR:-/tmp/tarnwick-bench}
  runs=${runs:-5}
  out=${out:-$here/results-latest.md}
fi
timeout_s=${BENCH_TIMEOUT:-120}
# One locale for all tools. C.UTF-8 is always present on Debian and is what
# a user of a UTF-8 terminal gets; it makes grep decode UTF-8 as tarnwick does.
export LC_ALL=${BENCH_LOCALE:-C.UTF-8}

say() { printf '%s\n' "$*" >&2; }
# Shell-quote for eval and for the printed commands: bare when safe,
# otherwise in single quotes (easier to read and paste than printf %q).
q() {
  if [[ $1 =~ ^[A-Za-z0-9_./=:,+-]+$ ]]; then
    printf '%s' "$1"
  else
    printf "'%s'" "${1//\'/\'\\\'\'}"
  fi
}

# ---------------------------------------------------------------------------
# The tools, in the column order of every table.
tools=(tarnwick grep grep-P pcregrep-nojit pcregrep-jit rg ugrep)
# BENCH_TOOLS=tarnwick,rg: only these (tarnwick always first).
if [[ -n ${BENCH_TOOLS:-} ]]; then IFS=, read -ra tools <<< "$BENCH_TOOLS"; fi
declare -A tool_bin=(
  [grep]=grep [grep-P]=grep [pcregrep-nojit]=pcregrep [pcregrep-jit]=pcregrep
  [rg]=rg [ugrep]=ugrep
)
# Debian package for each command we need.
declare -A pkg_of=([grep]=grep [pcregrep]=pcregrep [rg]=ripgrep [ugrep]=ugrep
  [hyperfine]=hyperfine [/usr/bin/time]=time [iconv]=libc-bin [timeout]=coreutils
  [cmake]=cmake [g++]=g++)

ensure_tools() {
  local missing=() c
  for c in grep pcregrep rg ugrep hyperfine /usr/bin/time iconv timeout; do
    command -v "$c" > /dev/null 2>&1 || missing+=("${pkg_of[$c]}")
  done
  if [[ -z $TARNWICK_OVERRIDE ]]; then
    for c in cmake g++; do
      command -v "$c" > /dev/null 2>&1 || missing+=("${pkg_of[$c]}")
    done
  fi
  ((${#missing[@]})) || return 0
  local line="apt-get install -y ${missing[*]}"
  if ((EUID == 0)); then
    say "installing: ${missing[*]}"
    # The package lists may be absent on a fresh machine: update once, then retry.
    DEBIAN_FRONTEND=noninteractive $line > /dev/null 2>&1 ||
      { apt-get update > /dev/null && DEBIAN_FRONTEND=noninteractive $line > /dev/null; } ||
      say "install failed (continuing: missing peers are reported as n/a)"
  else
    say "missing tools; as root run:  apt-get update && $line"
    say "(continuing: missing peers are reported as n/a)"
  fi
}

# ---------------------------------------------------------------------------
# tarnwick itself: an explicit $TARNWICK wins; otherwise (re)build the
# project in Release. cmake's build is incremental, so this is quick when
# nothing changed, and it guarantees we never time a stale binary.
# (--list needs none of the set-up below: it only names the cases.)
TARNWICK_OVERRIDE=${TARNWICK:-}
tw=${TARNWICK_OVERRIDE:-$repo/build-bench/tarnwick}
# A relative path would be resolved against the caller's directory: pin it.
if [[ $tw == */* ]]; then tw=$(realpath -s "$tw"); fi
if ((!list_only)); then
  ensure_tools
  if [[ -n $TARNWICK_OVERRIDE ]]; then
    say "using TARNWICK=$tw (not building)"
  else
    say "building tarnwick (Release)"
    build_log=$(mktemp)
    # A build tree of its own, so that benchmarking never reconfigures the
    # developer's build/.
    if ! (cd "$repo" && cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF &&
      cmake --build build-bench -j2 --target tarnwick) > "$build_log" 2>&1; then
      tail -n 40 "$build_log" >&2
      say "build failed"
      exit 1
    fi
    rm -f "$build_log"
  fi
  tw_src=$(command -v "$tw") || { say "no executable tarnwick at $tw"; exit 1; }
  # Time a snapshot, not the build output itself: a rebuild while the
  # benchmark runs would otherwise mix two versions or fail half-way.
  mkdir -p "$dir/bin"
  cp "$tw_src" "$dir/bin/tarnwick"
  tw=$dir/bin/tarnwick
fi

have_tool() {
  [[ $1 == tarnwick ]] && return 0
  command -v "${tool_bin[$1]}" > /dev/null 2>&1
}

# ---------------------------------------------------------------------------
# Corpus.
if ((!list_only)); then
  if ((quick)); then "$here/make-corpus.sh" --quick "$dir"; else "$here/make-corpus.sh" "$dir"; fi
  mkdir -p "$dir/out"
fi
size_of() { stat -c %s "$1" 2> /dev/null || echo 0; }
mb() { awk -v b="$(size_of "$1")" 'BEGIN { printf "%.0f MB", b / 1e6 }'; }
big=$dir/big.txt utf8mark=$dir/big-utf8mark.txt utf16=$dir/big-utf16.txt tree=$dir/tree long=$dir/longline.txt
tree_n=$( ((list_only)) || find "$tree" -maxdepth 1 -type f | wc -l)
tree_mb=$( ((list_only)) || du -sm --apparent-size "$tree" | cut -f1)

# ---------------------------------------------------------------------------
# Cases.
#
# add_case ID TITLE MODE INPUT FLAGS PATTERN
#   MODE   lines: tools print the qualifying lines;
#          count: every tool gets -c (grep-style tools print per-file counts,
#          which the check sums; tarnwick prints "N matches").
#   INPUT  file:PATH   the file is named on the command line
#          stdin:PATH  `cat PATH | tool PATTERN`
#          utf16:PATH  UTF-16LE file with BOM; tarnwick, rg and ugrep decode
#                      it themselves, grep/pcregrep cannot and get
#                      `iconv -f UTF-16 -t UTF-8 PATH |` (counted in the time)
#          tree:DIR    tarnwick gets 'DIR/*' (it expands the wildcard itself);
#                      peers get the directory and recurse (-r) as users do.
#   FLAGS  flags every tool takes with the same meaning (-i, -v)
case_ids=()
declare -A c_title c_mode c_input c_desc c_search feed cmd twcount
add_case() {
  local id=$1 title=$2 mode=$3 input=$4 flags=$5 pat=$6
  local kind=${input%%:*} path=${input#*:} t
  case_ids+=("$id")
  c_title[$id]=$title c_mode[$id]=$mode c_input[$id]=$input
  local cflag='' qpat qpath
  if [[ $mode == count ]]; then cflag=' -c'; fi
  c_search[$id]="${cflag:+-c }${flags:+$flags }$pat"
  qpat=$(q "$pat") qpath=$(q "$path")
  for t in "${tools[@]}"; do
    local base fd='' args='' extra=''
    case $t in
      tarnwick) base=$(q "$tw") ;;
      grep) base='grep -E' ;;
      grep-P) base='grep -P' ;;
      pcregrep-nojit) base='pcregrep --no-jit' ;;
      pcregrep-jit) base='pcregrep' ;;
      rg) base='rg' ;;
      ugrep) base='ugrep' ;;
    esac
    # pcregrep refuses lines longer than its buffer (default 20 KB); give it
    # room for the long line, and only there, so it is not charged the
    # memory elsewhere.
    if [[ $id == long-line* && $t == pcregrep* ]]; then
      extra=" --buffer-size=$(($(size_of "$path") / 1000000 + 2))M"
    fi
    case $kind in
      file) args=" $qpath" ;;
      stdin) fd="cat $qpath" ;;
      utf16)
        case $t in
          tarnwick | rg | ugrep) args=" $qpath" ;;
          *) fd="iconv -f UTF-16 -t UTF-8 $qpath" ;;
        esac ;;
      tree)
        case $t in
          tarnwick) args=" $(q "$path/*")" ;;
          # --no-ignore: rg would skip the tree if the corpus sat inside a
          # git checkout that ignores it; no effect on speed otherwise.
          rg) extra+=' --no-ignore'; args=" $qpath" ;;
          *) extra+=' -r'; args=" $qpath" ;;
        esac ;;
    esac
    feed[$id|$t]=$fd
    cmd[$id|$t]="$base$extra$cflag${flags:+ $flags} $qpat$args"
    # tarnwick's own count of qualifying lines, for the answer check.
    if [[ $t == tarnwick ]]; then twcount[$id]="$base -c${flags:+ $flags} $qpat$args"; fi
  done
}

add_case rare-literal   'rare literal'                     lines "file:$big"   ''      'EHOSTUNREACH'
add_case common-literal 'common literal, counted'          count "file:$big"   ''      'const'
add_case case-fold      '-i literal'                       lines "file:$big"   '-i'    'mutex'
add_case regex-literal  'regex with a required literal'    lines "file:$big"   ''      '[a-z]+_t \*[a-z]'
add_case regex-noliteral 'regex without a literal'         lines "file:$big"   ''      '\b[0-9]{4,}\b'
add_case invert-count   'inverted count'                         count "file:$big"   '-v'    'const'
add_case output-heavy   'output-heavy (2 lines in 3), to a file' lines "file:$big" ''  'e'
add_case stdin-pipe     'same, from a pipe on stdin'       lines "stdin:$big"  ''      'e'
add_case stdin-rare     'rare literal from a pipe on stdin' lines "stdin:$big" ''      'EHOSTUNREACH'
add_case utf8-mark      'UTF-8 file with a mark'           lines "file:$utf8mark" ''   'EHOSTUNREACH'
add_case utf16          'UTF-16LE file with BOM'           lines "utf16:$utf16" ''     'EHOSTUNREACH'
add_case many-files     'many files in one directory'      lines "tree:$tree"  ''      'mutex'
add_case long-line      'one long line'                    lines "file:$long"  ''      '[a-z]+_t \*[a-z]'
add_case long-line-count 'one long line, counted'          count "file:$long"  ''      '[a-z]+_t \*[a-z]'

c_desc[rare-literal]="big.txt, $(mb "$big")"
for id in common-literal case-fold regex-literal regex-noliteral invert-count output-heavy; do
  c_desc[$id]=${c_desc[rare-literal]}
done
c_desc[stdin-pipe]="stdin from cat big.txt, $(mb "$big")"
c_desc[stdin-rare]=${c_desc[stdin-pipe]}
c_desc[utf8-mark]="big-utf8mark.txt, $(mb "$utf8mark")"
c_desc[utf16]="big-utf16.txt, $(mb "$utf16")"
c_desc[many-files]="tree/, $tree_n files, $tree_mb MB"
c_desc[long-line]="longline.txt, $(mb "$long") in one line"
c_desc[long-line-count]=${c_desc[long-line]}

if ((list_only)); then
  for id in "${case_ids[@]}"; do printf '%-16s %-32s %s\n' "$id" "${c_title[$id]}" "${c_search[$id]}"; done
  exit 0
fi
if [[ -n $only ]]; then
  IFS=, read -ra want <<< "$only"
  for id in "${want[@]}"; do
    [[ -n ${c_title[$id]:-} ]] || { say "unknown case: $id (see --list)"; exit 2; }
  done
  case_ids=("${want[@]}")
fi

# ---------------------------------------------------------------------------
# Running one tool once.
#
# run_once ID TOOL: runs it with its output in $dir/out/ID.TOOL.out; sets
# WALL_US (wall time in microseconds, the whole pipeline including a feeding
# cat/iconv), RSS_KB (peak RSS of the tool process) and RC.
run_once() {
  local id=$1 t=$2
  local o=$dir/out/$id.$t.out r=$dir/out/$id.$t.rss e=$dir/out/$id.$t.err
  local line="timeout $timeout_s /usr/bin/time -f %M -o $(q "$r") ${cmd[$id|$t]} > $(q "$o")"
  if [[ -n ${feed[$id|$t]} ]]; then line="${feed[$id|$t]} | $line"; else line+=' < /dev/null'; fi
  local t0 t1
  set +e +o pipefail # grep-style exit 1 (no match) is not a failure here
  t0=$EPOCHREALTIME
  eval "$line" 2> "$e"
  RC=$?
  t1=$EPOCHREALTIME
  set -e -o pipefail
  WALL_US=$((10#${t1//[!0-9]/} - 10#${t0//[!0-9]/}))
  # time(1) puts "Command exited with non-zero status N" before the number.
  RSS_KB=$(tail -n 1 "$r" 2> /dev/null | grep -E '^[0-9]+$' || echo 0)
}

# A run failed if it timed out or exited with more than grep's "no match".
status_of() {
  case $1 in
    0 | 1) echo ok ;;
    124) echo timeout ;;
    *) echo "error $1" ;;
  esac
}

# Qualifying lines in a tool's output file.
#   lines mode: one output line per qualifying line (grep-style tools put
#   the file name on the same line; tarnwick's "File:" headers are not
#   counted because tarnwick's count comes from its own -c, see below).
#   count mode: sum of the per-file counts ("N" or "path:N").
count_of() {
  local id=$1 t=$2 o=$dir/out/$1.$2.out
  if [[ ${c_mode[$id]} == count ]]; then
    tr -d '\r' < "$o" | awk -F: '{ n = $NF; if (n ~ /^[0-9]+$/) s += n } END { print s + 0 }'
  else
    wc -l < "$o"
  fi
}

# tarnwick's qualifying-line count: the number in its final "N matches".
tw_count() {
  local id=$1 o=$dir/out/$1.tarnwick-count.out line
  if [[ ${c_mode[$id]} == count ]]; then
    o=$dir/out/$id.tarnwick.out
  else
    line=${twcount[$id]}
    if [[ -n ${feed[$id|tarnwick]} ]]; then line="${feed[$id|tarnwick]} | $line"; else line+=' < /dev/null'; fi
    set +e +o pipefail
    eval "timeout $timeout_s $line" > "$o" 2> "$o.err"
    set -e -o pipefail
  fi
  local n
  n=$(tail -n 1 "$o" | tr -d '\r' | sed -nE 's/^([0-9]+) matches$/\1/p')
  # Say why there is nothing to compare against, if that happens.
  [[ -n $n ]] || say "   tarnwick -c gave no \"N matches\" line: $(head -n 1 "$o.err" 2> /dev/null)"
  echo "$n"
}

median_us() { tr ' ' '\n' | awk NF | sort -n | awk '{ a[NR] = $1 } END {
  if (NR == 0) { print ""; exit }
  print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }

fmt_s() { if [[ -n $1 ]]; then awk -v u="$1" 'BEGIN { printf "%.3f", u / 1e6 }'; fi; }
fmt_mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# Text for a markdown table cell: a | would end the cell.
md() { printf '%s' "${1//|/\\|}"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# ---------------------------------------------------------------------------
# Machine description, printed first and written to the report.
describe_machine() {
  local model mem deb rev
  model=$(lscpu 2> /dev/null | sed -nE 's/^Model name:[[:space:]]+//p' | head -n 1)
  mem=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
  deb=$(cat /etc/debian_version 2> /dev/null || echo '?')
  echo "- CPU: ${model:-unknown}, $(nproc) cores (nproc)"
  echo "- Memory: $mem"
  echo "- OS: Debian $deb, kernel $(uname -r)"
  echo "- Locale for all tools: LC_ALL=$LC_ALL"
  # Read-only git queries (--no-optional-locks: status must not rewrite the index).
  rev=$(cd "$repo" && git rev-parse --short HEAD 2> /dev/null || echo 'unknown')
  if [[ -n $(cd "$repo" && git --no-optional-locks status --porcelain --untracked-files=no 2> /dev/null) ]]; then
    rev+=' plus uncommitted changes'
  fi
  echo "- tarnwick: $tw_src (commit $rev), timed as a copy in $tw"
  echo "- $(grep --version | head -n 1)"
  command -v pcregrep > /dev/null && echo "- $(pcregrep -V 2>&1 | head -n 1)"
  command -v rg > /dev/null && echo "- $(rg --version 2> /dev/null | head -n 1)"
  command -v ugrep > /dev/null && echo "- $(ugrep --version 2> /dev/null | head -n 1)"
  if ((use_hyperfine)); then echo "- $(hyperfine --version)"; fi
  echo "- Corpus: $dir ($( ((quick)) && echo quick || echo full) size); $runs timed runs after 1 warm-up, interleaved"
}

# ---------------------------------------------------------------------------
# The benchmark.
declare -A med rss status cnt check
started=$SECONDS
{
  echo "# tarnwick benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')$( ((quick)) && echo ' (quick mode: smoke test, not results)')"
  echo
  describe_machine
} | tee "$dir/out/report.head" >&2

n_case=0
for id in "${case_ids[@]}"; do
  n_case=$((n_case + 1))
  say ""
  say "== [$n_case/${#case_ids[@]}] $id: ${c_title[$id]}: ${c_search[$id]} (${c_desc[$id]})"
  active=()
  for t in "${tools[@]}"; do
    if have_tool "$t"; then active+=("$t"); else status[$id|$t]='n/a (not installed)'; fi
  done
  declare -A times=()
  for t in "${active[@]}"; do times[$t]='' rss[$id|$t]=0 status[$id|$t]=ok; done

  for ((round = 0; round <= runs; round++)); do
    # Rotate the order each round.
    n=${#active[@]}
    for ((k = 0; k < n; k++)); do
      t=${active[$(((k + round) % n))]}
      [[ ${status[$id|$t]} == ok ]] || continue # do not retry a failed tool
      run_once "$id" "$t"
      st=$(status_of "$RC")
      if [[ $st != ok ]]; then
        status[$id|$t]=$st
        msg=$(head -c 200 "$dir/out/$id.$t.err" | head -n 1)
        say "   $t: $st${msg:+: $msg}"
        continue
      fi
      if ((RSS_KB > ${rss[$id|$t]})); then rss[$id|$t]=$RSS_KB; fi
      if ((round > 0)); then times[$t]+=" $WALL_US"; fi
    done
  done

  # Answer check: every tool's qualifying-line count against tarnwick's -c.
  twn=''
  [[ ${status[$id|tarnwick]} == ok ]] && twn=$(tw_count "$id")
  for t in "${active[@]}"; do
    [[ ${status[$id|$t]} == ok ]] || continue
    if [[ $t == tarnwick ]]; then
      cnt[$id|$t]=${twn:-?}
      # tarnwick's printed output must agree with its own -c as well.
      if [[ ${c_mode[$id]} == lines && -n $twn ]]; then
        got=$(tr -d '\r' < "$dir/out/$id.tarnwick.out" | grep -vc '^File: ' || true)
        [[ $got == "$twn" ]] && check[$id|$t]=self-ok || check[$id|$t]="prints $got lines"
      else
        check[$id|$t]=-
      fi
    else
      cnt[$id|$t]=$(count_of "$id" "$t")
      if [[ -z $twn ]]; then check[$id|$t]='?'
      elif [[ ${cnt[$id|$t]} == "$twn" ]]; then check[$id|$t]=same
      else check[$id|$t]=differs; fi
    fi
  done

  if ((use_hyperfine)); then
    # hyperfine's own warm-up and runs; it reads the commands through bash.
    hf=(hyperfine --shell bash --ignore-failure --warmup 1 --runs "$runs" --style basic
      --export-csv "$dir/out/$id.hyperfine.csv" --export-markdown "$dir/out/$id.hyperfine.md")
    for t in "${active[@]}"; do
      [[ ${status[$id|$t]} == ok ]] || continue
      line="${cmd[$id|$t]} > $(q "$dir/out/$id.$t.out")"
      if [[ -n ${feed[$id|$t]} ]]; then line="${feed[$id|$t]} | $line"; else line+=' < /dev/null'; fi
      hf+=(-n "$t" "$line")
    done
    "${hf[@]}" > "$dir/out/$id.hyperfine.log" 2>&1 || say "   hyperfine failed, see $dir/out/$id.hyperfine.log"
    # CSV: command,mean,stddev,median,user,system,min,max (seconds)
    while IFS=, read -r name _ _ median _; do
      [[ $name == command ]] && continue
      times[$name]=$(awk -v s="$median" 'BEGIN { printf "%d", s * 1e6 }')
    done < "$dir/out/$id.hyperfine.csv"
  fi

  for t in "${active[@]}"; do
    med[$id|$t]=$(median_us <<< "${times[$t]}")
  done

  # Per-case report on stderr as we go.
  printf '   %-15s %9s %9s %8s %10s  %-10s %s\n' tool 'median s' 'RSS MB' 'tw/peer' lines check command >&2
  for t in "${tools[@]}"; do
    if [[ ${status[$id|$t]:-n/a} != ok ]]; then
      printf '   %-15s %s\n' "$t" "${status[$id|$t]}" >&2
      continue
    fi
    r='-'
    [[ $t != tarnwick && -n ${med[$id|tarnwick]:-} ]] && r=$(ratio "${med[$id|tarnwick]}" "${med[$id|$t]}")
    c=${cmd[$id|$t]}
    [[ -n ${feed[$id|$t]} ]] && c="${feed[$id|$t]} | $c"
    printf '   %-15s %9s %9s %8s %10s  %-10s %s\n' "$t" "$(fmt_s "${med[$id|$t]}")" \
      "$(fmt_mb "${rss[$id|$t]}")" "$r" "${cnt[$id|$t]:-}" "${check[$id|$t]:-}" "$c" >&2
  done
  unset times
done

# ---------------------------------------------------------------------------
# Peak-RSS flatness: tarnwick's memory should not grow with the file. Same
# searches on big.txt and on its prefix (10x smaller).
say ""
say "== peak RSS flatness (tarnwick)"
prefix=$dir/big-prefix.txt
flat_rows=()
for search in 'rare literal|EHOSTUNREACH' 'output-heavy|e'; do
  name=${search%%|*} pat=${search#*|}
  vals=() failed=''
  for f in "$big" "$prefix"; do
    set +e
    timeout "$timeout_s" /usr/bin/time -f %M -o "$dir/out/flat.rss" "$tw" "$pat" "$f" \
      > "$dir/out/flat.out" 2> /dev/null < /dev/null
    rc=$?
    set -e
    [[ $(status_of "$rc") == ok ]] || failed=$(status_of "$rc")
    vals+=("$(tail -n 1 "$dir/out/flat.rss" | grep -E '^[0-9]+$' || echo 0)")
  done
  if [[ -n $failed ]]; then
    verdict="not measured: tarnwick $failed"
  else
    verdict=$(awk -v a="${vals[0]}" -v b="${vals[1]}" 'BEGIN {
      r = (b > 0) ? a / b : 0; printf "%.2fx%s", r, (r < 1.5) ? " (flat)" : " (GROWS with input)" }')
  fi
  row="| $name \`$pat\` | $(mb "$big"): $(fmt_mb "${vals[0]}") MB | $(mb "$prefix"): $(fmt_mb "${vals[1]}") MB | $verdict |"
  flat_rows+=("$row")
  say "   $name '$pat': $(mb "$big") -> $(fmt_mb "${vals[0]}") MB, $(mb "$prefix") -> $(fmt_mb "${vals[1]}") MB, ratio $verdict"
done

# ---------------------------------------------------------------------------
# Markdown report.
{
  cat "$dir/out/report.head"
  echo
  echo "Times are medians of $runs runs, in seconds; in brackets tarnwick's time"
  echo "divided by the peer's (below 1 means tarnwick is faster). Peak RSS is"
  echo "the largest seen over all runs. n/a: tool not installed; timeout/error:"
  echo "see the run's log. Total benchmark time: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s."
  echo
  hdr='| case | input |' sep='|---|---|'
  for t in "${tools[@]}"; do hdr+=" $t |"; sep+='---:|'; done
  echo "## Wall time (s)"
  echo
  echo "$hdr"; echo "$sep"
  for id in "${case_ids[@]}"; do
    row="| $(md "${c_title[$id]}") \`$(md "${c_search[$id]}")\` | $(md "${c_desc[$id]}") |"
    for t in "${tools[@]}"; do
      if [[ ${status[$id|$t]:-n/a} != ok ]]; then row+=" ${status[$id|$t]%% (*} |"; continue; fi
      cell=$(fmt_s "${med[$id|$t]}")
      [[ $t != tarnwick && -n ${med[$id|tarnwick]:-} ]] && cell+=" ($(ratio "${med[$id|tarnwick]}" "${med[$id|$t]}"))"
      row+=" $cell |"
    done
    echo "$row"
  done
  echo
  echo "## Peak RSS (MB)"
  echo
  echo "$hdr"; echo "$sep"
  for id in "${case_ids[@]}"; do
    row="| $(md "${c_title[$id]}") \`$(md "${c_search[$id]}")\` | $(md "${c_desc[$id]}") |"
    for t in "${tools[@]}"; do
      if [[ ${status[$id|$t]:-n/a} != ok ]]; then row+=" - |"; else row+=" $(fmt_mb "${rss[$id|$t]}") |"; fi
    done
    echo "$row"
  done
  echo
  echo "## Same answer?"
  echo
  echo "Qualifying lines per tool: tarnwick's own \`-c\` count, and for each peer"
  echo "whether its count is the same. For tarnwick, self-ok means its printed"
  echo "lines agree with its \`-c\`. Expected differences: tarnwick's \`-i\`, \`\\b\`"
  echo "and \`\\d\` are ASCII-only, while peers in a UTF-8 locale may treat"
  echo "non-ASCII letters as word characters or fold their case."
  echo
  echo "$hdr"; echo "$sep"
  for id in "${case_ids[@]}"; do
    row="| $(md "${c_title[$id]}") \`$(md "${c_search[$id]}")\` | $(md "${c_desc[$id]}") |"
    for t in "${tools[@]}"; do
      if [[ ${status[$id|$t]:-n/a} != ok ]]; then row+=" - |"; continue; fi
      if [[ $t == tarnwick ]]; then
        # count, then "self-ok" or what went wrong ("-" for -c cases: nothing to compare)
        c=${check[$id|$t]}
        if [[ $c == - ]]; then row+=" ${cnt[$id|$t]} |"; else row+=" ${cnt[$id|$t]} $c |"; fi
      elif [[ ${check[$id|$t]} == differs ]]; then row+=" differs (${cnt[$id|$t]}) |"
      else row+=" ${check[$id|$t]} |"; fi
    done
    echo "$row"
  done
  echo
  echo "## Peak RSS flatness (tarnwick)"
  echo
  echo "| search | big file | 10x smaller prefix | ratio |"
  echo "|---|---|---|---|"
  printf '%s\n' "${flat_rows[@]}"
  echo
  echo "## Exact commands"
  echo
  echo "Paths are relative to the corpus directory \`$dir\`. Each command's"
  echo "output went to a file under \`$dir/out\`; commands that name their input"
  echo "had \`< /dev/null\` as standard input. rg and ugrep use their default thread"
  echo "count (several threads on the many-files case, one per single file);"
  echo "grep and pcregrep are single-threaded."
  echo
  for id in "${case_ids[@]}"; do
    echo "- **${c_title[$id]}**"
    for t in "${tools[@]}"; do
      [[ -n ${cmd[$id|$t]:-} ]] || continue
      c=${cmd[$id|$t]}
      [[ -n ${feed[$id|$t]} ]] && c="${feed[$id|$t]} | $c"
      c=${c//$dir\//}
      echo "  - $t: \`${c//$repo\//}\`"
    done
  done
} > "$out"
rm -f "$dir/out/report.head"
say ""
say "report written to $out ($(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s)"
