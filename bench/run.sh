#!/usr/bin/env bash
# Times tarnwick against the grep tools people already use.
#
#   bench/run.sh [--quick] [--runs N] [--rounds R] [--sinks file,console]
#                [--cases ID,ID,...] [--out FILE] [--hyperfine]
#
#   --quick      30 MB corpus, 2,000-file tree, 3 timed runs: a smoke test
#                that finishes in a few minutes. Its numbers are not results.
#   --runs N     timed runs per tool and case (default 5, or 3 with --quick)
#   --rounds R   the whole benchmark R times over (default 1); each time
#                gives a median of N runs per tool and case, and the report
#                gives the median of the R medians
#   --sinks S    where the output goes: file (a file under $BENCH_DIR/out),
#                console (a pseudo-terminal, bench/pty_run.c), or both
#                (default file,console); one table each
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
#   TARNWICK_BEFORE a second tarnwick binary, timed interleaved with the first
#                   as the column tarnwick-before (its bracket is
#                   tarnwick / tarnwick-before: after over before)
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
# At the console, every tool runs under bench/pty_run, which puts its
# standard output and standard error on a pseudo-terminal and reads the
# other end as fast as it can, throwing the bytes away; its own cost is
# measured with `true` and given in the report. Peers get colours, line
# numbers and headings off, in both places, so that they print what they
# print to a file.
#
# The column floor, on the many-files cases and the file of one line, is
# bench/read_floor.cpp: it opens, reads (128 KiB reads) and closes the same
# files on one thread per CPU and searches nothing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")

quick=0 runs='' reps=1 sinks_arg=file,console only='' out='' use_hyperfine=0 list_only=0
if [[ ${1:-} == --limits ]]; then exec "$here/limits.sh"; fi
if [[ ${1:-} == --mapping ]]; then exec "$here/mapping.sh"; fi
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --rounds) reps=$2; shift ;;
    --sinks) sinks_arg=$2; shift ;;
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
[[ $reps =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --rounds wants a number above 0" >&2; exit 2; }
IFS=, read -ra sinks <<< "$sinks_arg"
for s in "${sinks[@]}"; do
  [[ $s == file || $s == console ]] || { echo "run.sh: unknown sink: $s (file, console)" >&2; exit 2; }
done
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
# The tools, in the column order of every table. floor is no tool: the
# program that only reads the files (see the top).
tw_before_src=${TARNWICK_BEFORE:-}
tools=(tarnwick ${tw_before_src:+tarnwick-before} floor grep grep-P pcregrep-nojit pcregrep-jit rg ugrep)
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
# The second binary, snapshotted in the same way.
tw_before=''
if [[ -n $tw_before_src ]]; then
  tw_before=$dir/bin/tarnwick-before
  if ((!list_only)); then
    tw_before_src=$(realpath "$tw_before_src")
    [[ -x $tw_before_src ]] || { say "no executable TARNWICK_BEFORE at $tw_before_src"; exit 1; }
    cp "$tw_before_src" "$tw_before"
    say "using TARNWICK_BEFORE=$tw_before_src, timed as $tw_before"
  fi
fi
# The console harness and the floor program, built from bench/ each run
# (a second or two).
pty_run=$dir/bin/pty_run floor=$dir/bin/read_floor
if ((!list_only)); then
  # Linked statically where the C library allows: a fifth of a millisecond
  # less of start-up in every console run.
  gcc -std=c11 -O2 -Wall -Wextra -static -o "$pty_run" "$here/pty_run.c" -lutil 2> /dev/null ||
    gcc -std=c11 -O2 -Wall -Wextra -o "$pty_run" "$here/pty_run.c" -lutil
  g++ -std=c++20 -O2 -Wall -Wextra -pthread -o "$floor" "$here/read_floor.cpp"
fi

have_tool() {
  case $1 in
    tarnwick | floor) return 0 ;;
    tarnwick-before) [[ -n $tw_before ]] ;;
    *) command -v "${tool_bin[$1]}" > /dev/null 2>&1 ;;
  esac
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
oneline=$dir/oneline.txt prefix=$dir/big-prefix.txt
tree_n=$( ((list_only)) || find "$tree" -maxdepth 1 -type f | wc -l)
tree_mb=$( ((list_only)) || du -sm --apparent-size "$tree" | cut -f1)

# ---------------------------------------------------------------------------
# Cases.
#
# add_case ID TITLE MODE INPUT FLAGS PATTERN [WHAT...]
#   MODE   lines: tools print the qualifying lines;
#          count: every tool gets -c (grep-style tools print per-file counts,
#          which the check sums; tarnwick prints "N matches").
#   INPUT  file:PATH   the file is named on the command line
#          stdin:PATH  `cat PATH | tool PATTERN`
#          utf16:PATH  UTF-16LE file with BOM; tarnwick, rg and ugrep decode
#                      it themselves, grep/pcregrep cannot and get
#                      `iconv -f UTF-16 -t UTF-8 PATH |` (counted in the time)
#          tree:DIR/GLOB  tarnwick gets 'DIR/GLOB' quoted (it expands the
#                      wildcard itself); peers get DIR and walk it (-r) as
#                      users do.
#          list:DIR/GLOB  tarnwick as above; peers get the shell's list
#                      (DIR/GLOB unquoted, expanded by bash).
#   FLAGS  flags every tool takes with the same meaning (-i, -v)
#   WHAT   floor: the floor program runs on the same files;
#          load: a busy loop runs on every CPU for the duration of the case;
#          runs=N: N timed runs instead of --runs (for runs of milliseconds)
case_ids=()
declare -A c_title c_mode c_input c_desc c_search c_load c_runs feed cmd twcount
add_case() {
  local id=$1 title=$2 mode=$3 input=$4 flags=$5 pat=$6 w with_floor=0
  shift 6
  c_load[$id]=0 c_runs[$id]=$runs
  for w in "$@"; do
    case $w in
      floor) with_floor=1 ;;
      load) c_load[$id]=1 ;;
      runs=*) c_runs[$id]=${w#runs=} ;;
    esac
  done
  local kind=${input%%:*} path=${input#*:} t
  case_ids+=("$id")
  c_title[$id]=$title c_mode[$id]=$mode c_input[$id]=$input
  local cflag='' qpat qpath
  if [[ $mode == count ]]; then cflag=' -c'; fi
  c_search[$id]="${cflag:+-c }${flags:+$flags }$pat"
  qpat=$(q "$pat") qpath=$(q "$path")
  for t in "${tools[@]}"; do
    local base fd='' args='' extra=''
    # Peers: no colour, no line numbers, no headings, at a console too
    # (rg and ugrep turn them on there by default).
    case $t in
      tarnwick) base=$(q "$tw") ;;
      tarnwick-before) base=$(q "$tw_before") ;;
      floor)
        if ((with_floor)); then cmd[$id|$t]="$(q "$floor") $qpath" feed[$id|$t]=''; fi
        continue ;;
      grep) base='grep -E --color=never' ;;
      grep-P) base='grep -P --color=never' ;;
      pcregrep-nojit) base='pcregrep --no-jit --colour=never' ;;
      pcregrep-jit) base='pcregrep --colour=never' ;;
      rg) base='rg --color=never --no-heading --no-line-number' ;;
      ugrep) base='ugrep --color=never --no-heading' ;;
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
          tarnwick* | rg | ugrep) args=" $qpath" ;;
          *) fd="iconv -f UTF-16 -t UTF-8 $qpath" ;;
        esac ;;
      tree)
        case $t in
          tarnwick*) args=" $qpath" ;;
          # --no-ignore: rg would skip the tree if the corpus sat inside a
          # git checkout that ignores it; no effect on speed otherwise.
          rg) extra+=' --no-ignore'; args=" $(q "$(dirname "$path")")" ;;
          *) extra+=' -r'; args=" $(q "$(dirname "$path")")" ;;
        esac ;;
      list)
        case $t in
          tarnwick*) args=" $qpath" ;;
          # Unquoted: bash expands it when the command line is run.
          *) args=" $(q "$(dirname "$path")")/$(basename "$path")" ;;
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
add_case invert-count   'inverted count'                   count "file:$big"   '-v'    'const'
add_case output-heavy   'output-heavy (2 lines in 3)'      lines "file:$big"   ''      'e'
add_case stdin-pipe     'same, from a pipe on stdin'       lines "stdin:$big"  ''      'e'
add_case stdin-rare     'rare literal from a pipe on stdin' lines "stdin:$big" ''      'EHOSTUNREACH'
add_case utf8-mark      'UTF-8 file with a mark'           lines "file:$utf8mark" ''   'EHOSTUNREACH'
add_case utf16          'UTF-16LE file with BOM'           lines "utf16:$utf16" ''     'EHOSTUNREACH'
add_case many-files     'many files in one directory'      lines "tree:$tree/*" ''     'mutex' floor
add_case many-files-list 'many files, the shell'"'"'s list' count "list:$tree/*.h" '' 'static' floor
add_case many-files-walk 'many files, peers walk the folder' count "tree:$tree/*.h" '' 'static' floor
add_case many-files-load 'the same under load'             count "tree:$tree/*.h" ''   'static' floor load
add_case long-line      'one long line'                    lines "file:$long"  ''      '[a-z]+_t \*[a-z]'
add_case long-line-count 'one long line, counted'          count "file:$long"  ''      '[a-z]+_t \*[a-z]'
add_case one-line       'a file of one line'               lines "file:$oneline" ''    'EHOSTUNREACH' floor "runs=$((runs * 4))"

c_desc[rare-literal]="big.txt, $(mb "$big")"
for id in common-literal case-fold regex-literal regex-noliteral invert-count output-heavy; do
  c_desc[$id]=${c_desc[rare-literal]}
done
c_desc[stdin-pipe]="stdin from cat big.txt, $(mb "$big")"
c_desc[stdin-rare]=${c_desc[stdin-pipe]}
c_desc[utf8-mark]="big-utf8mark.txt, $(mb "$utf8mark")"
c_desc[utf16]="big-utf16.txt, $(mb "$utf16")"
c_desc[many-files]="tree/, $tree_n files, $tree_mb MB"
c_desc[many-files-list]="tree/*.h, $tree_n files, $tree_mb MB"
c_desc[many-files-walk]=${c_desc[many-files-list]}
c_desc[many-files-load]="${c_desc[many-files-list]}, a busy loop on each of $(nproc) CPUs"
c_desc[long-line]="longline.txt, $(mb "$long") in one line"
c_desc[long-line-count]=${c_desc[long-line]}
c_desc[one-line]="oneline.txt, $(size_of "$oneline") bytes"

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
# run_once ID TOOL SINK [COPY]: runs it with its output in
# $dir/out/ID.TOOL.out (sink file) or on a pseudo-terminal through pty_run
# (sink console; COPY: keep a copy of what it wrote there); sets WALL_US
# (wall time in microseconds, the whole pipeline including a feeding
# cat/iconv), RSS_KB (peak RSS of the tool process) and RC.
run_once() {
  local id=$1 t=$2 sink=$3 copy=${4:-}
  local o=$dir/out/$id.$t.out r=$dir/out/$id.$t.$sink.rss e=$dir/out/$id.$t.$sink.err
  local line
  line="timeout $timeout_s /usr/bin/time -f %M -o $(q "$r")"
  if [[ $sink == console ]]; then
    line+=" $(q "$pty_run")${copy:+ -o $(q "$copy")} ${cmd[$id|$t]} > /dev/null"
  else
    line+=" ${cmd[$id|$t]} > $(q "$o")"
  fi
  if [[ -n ${feed[$id|$t]} ]]; then line="${feed[$id|$t]} | $line"; else line+=' < /dev/null'; fi
  time_line "$line" "$e"
  # time(1) puts "Command exited with non-zero status N" before the number.
  RSS_KB=$(tail -n 1 "$r" 2> /dev/null | grep -E '^[0-9]+$' || echo 0)
}

# time_line LINE ERRFILE: runs the shell command LINE; sets WALL_US and RC.
time_line() {
  local t0 t1
  set +e +o pipefail # grep-style exit 1 (no match) is not a failure here
  t0=$EPOCHREALTIME
  eval "$1" 2> "$2"
  RC=$?
  t1=$EPOCHREALTIME
  set -e -o pipefail
  WALL_US=$((10#${t1//[!0-9]/} - 10#${t0//[!0-9]/}))
}

# A run failed if it timed out or exited with more than grep's "no match".
status_of() {
  case $1 in
    0 | 1) echo ok ;;
    124) echo timeout ;;
    *) echo "error $1" ;;
  esac
}

# count_text ID TOOL FILE: qualifying lines in what a tool wrote (to a file
# or, copied, to the console; CRs of either are dropped).
#   lines mode: one output line per qualifying line (grep-style tools put
#   the file name on the same line; tarnwick's "File:" headers are not
#   counted).
#   count mode: for tarnwick the number in its final "N matches", for the
#   others the sum of the per-file counts ("N" or "path:N").
count_text() {
  local id=$1 t=$2 f=$3
  case ${c_mode[$id]}:$t in
    count:tarnwick*) tail -n 1 "$f" | tr -d '\r' | sed -nE 's/^([0-9]+) matches$/\1/p' ;;
    count:*) tr -d '\r' < "$f" | awk -F: '{ n = $NF; if (n ~ /^[0-9]+$/) s += n } END { print s + 0 }' ;;
    lines:tarnwick*) tr -d '\r' < "$f" | grep -vc '^File: ' || true ;;
    *) wc -l < "$f" ;;
  esac
}

# tarnwick's qualifying-line count: the number in its final "N matches".
tw_count() {
  local id=$1 o=$dir/out/$1.tarnwick-count.out line
  if [[ ${c_mode[$id]} == count && ${status[$id|tarnwick|file]:-} == ok ]]; then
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
fmt_ms() { if [[ -n $1 ]]; then awk -v u="$1" 'BEGIN { printf "%.1f", u / 1e3 }'; fi; }
fmt_mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# Text for a markdown table cell: a | would end the cell.
md() { printf '%s' "${1//|/\\|}"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# ---------------------------------------------------------------------------
# Load: a busy loop on every CPU, for the cases that want it. The loops are
# this script's own children, ended by their ids when the case is done (and
# when the script ends, however it ends).
load_pids=()
start_load() {
  local i
  for ((i = 0; i < $(nproc); i++)); do
    (while :; do :; done) &
    load_pids+=("$!")
  done
}
stop_load() {
  ((${#load_pids[@]})) || return 0
  kill "${load_pids[@]}" 2> /dev/null || true
  wait "${load_pids[@]}" 2> /dev/null || true
  load_pids=()
}
trap stop_load EXIT
trap 'stop_load; exit 130' INT TERM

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
  echo "- Load average at the start: $(cut -d ' ' -f 1-3 /proc/loadavg)"
  # Read-only git queries (--no-optional-locks: status must not rewrite the index).
  rev=$(cd "$repo" && git rev-parse --short HEAD 2> /dev/null || echo 'unknown')
  if [[ -n $(cd "$repo" && git --no-optional-locks status --porcelain --untracked-files=no 2> /dev/null) ]]; then
    rev+=' plus uncommitted changes'
  fi
  if [[ -n $TARNWICK_OVERRIDE ]]; then
    echo "- tarnwick: $tw_src, timed as a copy in $tw"
  else
    echo "- tarnwick: $tw_src (commit $rev), timed as a copy in $tw"
  fi
  [[ -z $tw_before ]] || echo "- tarnwick-before: $tw_before_src, timed as a copy in $tw_before"
  echo "- $(grep --version | head -n 1)"
  command -v pcregrep > /dev/null && echo "- $(pcregrep -V 2>&1 | head -n 1)"
  command -v rg > /dev/null && echo "- $(rg --version 2> /dev/null | head -n 1)"
  command -v ugrep > /dev/null && echo "- $(ugrep --version 2> /dev/null | head -n 1)"
  if ((use_hyperfine)); then echo "- $(hyperfine --version)"; fi
  echo "- Corpus: $dir ($( ((quick)) && echo quick || echo full) size); $runs timed runs after 1 warm-up, interleaved$( ((reps > 1)) && echo ", $reps rounds (median of the round medians)")"
  echo "- Output: ${sinks[*]}"
}

# ---------------------------------------------------------------------------
# The benchmark.
#
# Every round of the whole benchmark runs each case in turn. In a case each
# pass runs every (tool, output) pair once, in an order that rotates from
# pass to pass; pass 0 is the warm-up. Per round and pair: the median of the
# timed passes; in the end, the median of those over the rounds.
declare -A med rss status cnt check rep_med
started=$SECONDS
{
  echo "# tarnwick benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')$( ((quick)) && echo ' (quick mode: smoke test, not results)')"
  echo
  describe_machine
} | tee "$dir/out/report.head" >&2

for id in "${case_ids[@]}"; do
  for t in "${tools[@]}"; do
    for s in "${sinks[@]}"; do
      if ! have_tool "$t"; then status[$id|$t|$s]='n/a (not installed)'
      elif [[ -z ${cmd[$id|$t]:-} ]]; then status[$id|$t|$s]='-'
      else status[$id|$t|$s]=ok rss[$id|$t|$s]=0; fi
    done
  done
done

# time_case ID ROUND
time_case() {
  local id=$1 rep=$2 t s e k n pass copy st msg
  local -a active=()
  local -A times=()
  for t in "${tools[@]}"; do
    for s in "${sinks[@]}"; do
      if [[ ${status[$id|$t|$s]} == ok ]]; then active+=("$t|$s") times[$t|$s]=''; fi
    done
  done
  n=${#active[@]}
  ((n)) || return 0
  if ((c_load[$id])); then start_load; fi
  for ((pass = 0; pass <= c_runs[$id]; pass++)); do
    for ((k = 0; k < n; k++)); do
      e=${active[$(((k + pass + rep) % n))]}
      t=${e%|*} s=${e#*|}
      [[ ${status[$id|$e]} == ok ]] || continue # do not retry a failed tool
      copy=''
      if ((pass == 0 && rep == 1)) && [[ $s == console && $t != floor ]]; then copy=$dir/out/$id.$t.tty; fi
      run_once "$id" "$t" "$s" "$copy"
      st=$(status_of "$RC")
      if [[ $st != ok ]]; then
        status[$id|$e]=$st
        msg=$(head -c 200 "$dir/out/$id.$t.$s.err" | head -n 1)
        say "   $t ($s): $st${msg:+: $msg}"
        continue
      fi
      if ((RSS_KB > ${rss[$id|$e]})); then rss[$id|$e]=$RSS_KB; fi
      if ((pass > 0)); then times[$e]+=" $WALL_US"; fi
    done
  done
  if ((c_load[$id])); then stop_load; fi
  for e in "${active[@]}"; do
    rep_med[$id|$e|$rep]=$(median_us <<< "${times[$e]}")
    printf '%s\t%s\t%s\t%s\t%s\n' "$id" "${e%|*}" "${e#*|}" "$rep" "${rep_med[$id|$e|$rep]}" >> "$dir/out/rounds.tsv"
  done
}

# The console harness's own cost: `true` against `pty_run true`, through
# the same timing as every tool; and what the pseudo-terminal carries at
# most, `pty_run cat` of big-prefix.txt (cat writes 128 KiB at a time).
harness_us='' bare_us='' pty_mb_s=''
time_harness() {
  local i tt='' tp='' base
  base="timeout $timeout_s /usr/bin/time -f %M -o $(q "$dir/out/harness.rss")"
  for ((i = 0; i < 4 * runs * reps; i++)); do
    time_line "$base true > /dev/null < /dev/null" "$dir/out/harness.err"
    tt+=" $WALL_US"
    time_line "$base $(q "$pty_run") true > /dev/null < /dev/null" "$dir/out/harness.err"
    tp+=" $WALL_US"
  done
  bare_us=$(median_us <<< "$tt") harness_us=$(median_us <<< "$tp")
  tp=''
  for ((i = 0; i < 3; i++)); do
    time_line "$base $(q "$pty_run") cat $(q "$prefix") > /dev/null < /dev/null" "$dir/out/harness.err"
    tp+=" $WALL_US"
  done
  pty_mb_s=$(awk -v b="$(size_of "$prefix")" -v u="$(median_us <<< "$tp")" 'BEGIN { printf "%.0f", b / u }')
}

: > "$dir/out/rounds.tsv"
if [[ " ${sinks[*]} " == *' console '* ]]; then
  time_harness
  say ""
  say "== console harness: true $(fmt_ms "$bare_us") ms, pty_run true $(fmt_ms "$harness_us") ms; the terminal carries $pty_mb_s MB/s"
fi
for ((rep = 1; rep <= reps; rep++)); do
  n_case=0
  for id in "${case_ids[@]}"; do
    n_case=$((n_case + 1))
    say "== round $rep/$reps [$n_case/${#case_ids[@]}] $id: ${c_title[$id]}: ${c_search[$id]} (${c_desc[$id]})"
    time_case "$id" "$rep"
  done
done

for id in "${case_ids[@]}"; do
  # Median of the round medians.
  for t in "${tools[@]}"; do
    for s in "${sinks[@]}"; do
      [[ ${status[$id|$t|$s]} == ok ]] || continue
      vals=''
      for ((rep = 1; rep <= reps; rep++)); do vals+=" ${rep_med[$id|$t|$s|$rep]:-}"; done
      med[$id|$t|$s]=$(median_us <<< "$vals")
    done
  done

  # Answer check: every tool's qualifying-line count against tarnwick's -c,
  # from its output to a file (or, where only the console was timed, from
  # what it wrote there in the warm-up); and its console output against the
  # same count.
  twn=''
  if [[ ${status[$id|tarnwick|${sinks[0]}]} == ok ]]; then twn=$(tw_count "$id"); fi
  for t in "${tools[@]}"; do
    [[ $t == floor ]] && continue
    tty=$dir/out/$id.$t.tty src='' note=''
    [[ ${status[$id|$t|console]:-} == ok && -f $tty ]] || tty=''
    if [[ ${status[$id|$t|file]:-} == ok ]]; then src=$dir/out/$id.$t.out; else src=$tty; fi
    [[ -n $src ]] || continue
    if [[ -n $tty ]]; then
      if [[ $src != "$tty" ]]; then
        n=$(count_text "$id" "$t" "$tty")
        [[ -z $twn || $n == "$twn" ]] || note+=" (console: $n)"
      fi
      [[ $t == tarnwick* ]] || ! grep -q $'\e' "$tty" || note+=' (console: colour)'
    fi
    if [[ $t == tarnwick ]]; then
      cnt[$id|$t]=${twn:-?}
      # tarnwick's printed output must agree with its own -c as well.
      if [[ ${c_mode[$id]} == lines && -n $twn ]]; then
        got=$(count_text "$id" "$t" "$src")
        [[ $got == "$twn" ]] && check[$id|$t]=self-ok || check[$id|$t]="prints $got lines"
      else
        check[$id|$t]=-
      fi
    else
      cnt[$id|$t]=$(count_text "$id" "$t" "$src")
      if [[ -z $twn ]]; then check[$id|$t]='?'
      elif [[ ${cnt[$id|$t]} == "$twn" ]]; then check[$id|$t]=same
      else check[$id|$t]=differs; fi
    fi
    check[$id|$t]+=$note
    [[ -z $tty ]] || rm -f "$tty"
  done

  if ((use_hyperfine)) && [[ " ${sinks[*]} " == *' file '* ]]; then
    # hyperfine's own warm-up and runs, output to a file; it reads the
    # commands through bash.
    hf=(hyperfine --shell bash --ignore-failure --warmup 1 --runs "${c_runs[$id]}" --style basic
      --export-csv "$dir/out/$id.hyperfine.csv" --export-markdown "$dir/out/$id.hyperfine.md")
    for t in "${tools[@]}"; do
      [[ ${status[$id|$t|file]} == ok ]] || continue
      line="${cmd[$id|$t]} > $(q "$dir/out/$id.$t.out")"
      if [[ -n ${feed[$id|$t]} ]]; then line="${feed[$id|$t]} | $line"; else line+=' < /dev/null'; fi
      hf+=(-n "$t" "$line")
    done
    "${hf[@]}" > "$dir/out/$id.hyperfine.log" 2>&1 || say "   hyperfine failed, see $dir/out/$id.hyperfine.log"
    # CSV: command,mean,stddev,median,user,system,min,max (seconds)
    while IFS=, read -r name _ _ median _; do
      [[ $name == command ]] && continue
      med[$id|$name|file]=$(awk -v s="$median" 'BEGIN { printf "%d", s * 1e6 }')
    done < "$dir/out/$id.hyperfine.csv"
  fi

  # Per-case report on stderr.
  say ""
  say "== $id: ${c_title[$id]}: ${c_search[$id]} (${c_desc[$id]})"
  printf '   %-15s %-8s %9s %9s %8s %10s  %-10s %s\n' tool output 'median s' 'RSS MB' 'tw/tool' lines check command >&2
  for t in "${tools[@]}"; do
    for s in "${sinks[@]}"; do
      if [[ ${status[$id|$t|$s]:-n/a} != ok ]]; then
        [[ ${status[$id|$t|$s]:-n/a} == - ]] || printf '   %-15s %-8s %s\n' "$t" "$s" "${status[$id|$t|$s]}" >&2
        continue
      fi
      r='-'
      [[ $t != tarnwick && -n ${med[$id|tarnwick|$s]:-} ]] && r=$(ratio "${med[$id|tarnwick|$s]}" "${med[$id|$t|$s]}")
      c=${cmd[$id|$t]}
      [[ $s == console ]] && c="pty_run $c"
      [[ -n ${feed[$id|$t]} ]] && c="${feed[$id|$t]} | $c"
      spread=''
      if ((reps > 1)); then
        spread=$(for ((rep = 1; rep <= reps; rep++)); do echo "${rep_med[$id|$t|$s|$rep]:-}"; done |
          awk NF | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf " (%.3f-%.3f)", lo / 1e6, hi / 1e6 }')
      fi
      printf '   %-15s %-8s %9s %9s %8s %10s  %-10s %s\n' "$t" "$s" "$(fmt_s "${med[$id|$t|$s]}")" \
        "$(fmt_mb "${rss[$id|$t|$s]}")" "$r" "${cnt[$id|$t]:-}" "${check[$id|$t]:-}" "$c$spread" >&2
    done
  done
done

# ---------------------------------------------------------------------------
# Peak-RSS flatness: tarnwick's memory should not grow with the file. Same
# searches on big.txt and on its prefix (10x smaller).
say ""
say "== peak RSS flatness (tarnwick)"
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
#
# wall_table SINK: the wall times of one output, a row per case.
wall_table() {
  local s=$1 id t row cell
  echo "$hdr"; echo "$sep"
  for id in "${case_ids[@]}"; do
    row="| $(md "${c_title[$id]}") \`$(md "${c_search[$id]}")\` | $(md "${c_desc[$id]}") |"
    for t in "${tools[@]}"; do
      if [[ ${status[$id|$t|$s]:-n/a} != ok ]]; then row+=" ${status[$id|$t|$s]%% (*} |"; continue; fi
      cell=$(fmt_s "${med[$id|$t|$s]}")
      [[ $t != tarnwick && -n ${med[$id|tarnwick|$s]:-} ]] && cell+=" ($(ratio "${med[$id|tarnwick|$s]}" "${med[$id|$t|$s]}"))"
      row+=" $cell |"
    done
    echo "$row"
  done
}
# The output whose peak RSS is shown: the file, where there is one.
rss_sink=${sinks[0]}
[[ " ${sinks[*]} " == *' file '* ]] && rss_sink='file'
{
  cat "$dir/out/report.head"
  echo
  echo "Times are medians of $runs runs$( ((reps > 1)) && echo " (the median of $reps round medians)"), in seconds; in brackets tarnwick's time"
  echo "divided by the tool's (below 1 means tarnwick is faster; for"
  echo "tarnwick-before: after over before). floor: the program that only opens,"
  echo "reads and closes the same files on every CPU. Peak RSS is the largest"
  echo "seen over all runs. n/a: tool not installed; -: not run on that case;"
  echo "timeout/error: see the run's log. Total benchmark time: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s."
  echo
  hdr='| case | input |' sep='|---|---|'
  for t in "${tools[@]}"; do hdr+=" $t |"; sep+='---:|'; done
  if [[ " ${sinks[*]} " == *' file '* ]]; then
    echo "## Wall time (s), output to a file"
    echo
    wall_table file
    echo
  fi
  if [[ " ${sinks[*]} " == *' console '* ]]; then
    echo "## Wall time (s), output to the console"
    echo
    echo "Standard output and standard error on a pseudo-terminal whose other end"
    echo "is read and thrown away (\`bench/pty_run\`). Its own cost, in the same"
    echo "timing: \`pty_run true\` $(fmt_ms "$harness_us") ms against \`true\` $(fmt_ms "$bare_us") ms. The"
    echo "terminal itself carries $pty_mb_s MB/s (\`pty_run cat\` of $(mb "$prefix"), written 128 KiB at a"
    echo "time): the floor of the output-heavy rows."
    echo
    wall_table console
    echo
  fi
  echo "## Peak RSS (MB), output to $( [[ $rss_sink == file ]] && echo a file || echo the console)"
  echo
  echo "$hdr"; echo "$sep"
  for id in "${case_ids[@]}"; do
    row="| $(md "${c_title[$id]}") \`$(md "${c_search[$id]}")\` | $(md "${c_desc[$id]}") |"
    for t in "${tools[@]}"; do
      if [[ ${status[$id|$t|$rss_sink]:-n/a} != ok ]]; then row+=" - |"; else row+=" $(fmt_mb "${rss[$id|$t|$rss_sink]}") |"; fi
    done
    echo "$row"
  done
  echo
  echo "## Same answer?"
  echo
  echo "Qualifying lines per tool: tarnwick's own \`-c\` count, and for each peer"
  echo "whether its count is the same. For tarnwick, self-ok means its printed"
  echo "lines agree with its \`-c\`. \"console: N\" marks output to the console"
  echo "(kept once, in the warm-up) with another count, \"console: colour\" a peer"
  echo "that coloured it. Expected differences: tarnwick's \`-i\`, \`\\b\`"
  echo "and \`\\d\` are ASCII-only, while peers in a UTF-8 locale may treat"
  echo "non-ASCII letters as word characters or fold their case."
  echo
  echo "$hdr"; echo "$sep"
  for id in "${case_ids[@]}"; do
    row="| $(md "${c_title[$id]}") \`$(md "${c_search[$id]}")\` | $(md "${c_desc[$id]}") |"
    for t in "${tools[@]}"; do
      if [[ -z ${check[$id|$t]:-} ]]; then row+=" - |"; continue; fi
      if [[ $t == tarnwick ]]; then
        # count, then "self-ok" or what went wrong ("-" for -c cases: nothing to compare)
        c=${check[$id|$t]}
        if [[ $c == - ]]; then row+=" ${cnt[$id|$t]} |"; else row+=" ${cnt[$id|$t]} ${c#- } |"; fi
      elif [[ ${check[$id|$t]} == differs* ]]; then row+=" differs (${cnt[$id|$t]})${check[$id|$t]#differs} |"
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
  echo "Paths are relative to the corpus directory \`$dir\`. To a file, each"
  echo "command's output went to a file under \`$dir/out\`; at the console, the"
  echo "same command ran as \`bin/pty_run COMMAND\`. Commands that name their"
  echo "input had \`< /dev/null\` as standard input. rg and ugrep use their default"
  echo "thread count (several threads on the many-files cases, one per single"
  echo "file); grep and pcregrep are single-threaded; tarnwick and the floor"
  echo "start a thread for each CPU."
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
