#!/usr/bin/env bash
# What a large directory costs a conversion: 20 archives converted alone, and the same 20
# among 5,000 long names that share their prefix. Prints the median over the rounds of the
# wall time, of the processor time (vort and the programs it starts) and of vort's own
# processor time of each, and the median of their ratios round by round: the rounds
# alternate, so that a change in the machine's load meets both sides of a round alike.
#   bench/names.sh [build directory] [rounds] [archive names, NN their number] [vort's word]
# The archives are named TUNENN.ARC unless a third argument says otherwise, for example
# 'dancing tune NN.arc' (names that share their alias stem with the 5,000). vort runs
# without words (all of the directory) unless a fourth argument gives it one, e.g. '*.ARC'.
# Times come from bash's own timer (milliseconds), vort's own time from its preload (micro-
# seconds).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build-bench}")
rounds=${2:-9}
pattern=${3:-TUNENN.ARC}
words=("${@:4}")
archives=20
others=5000

if [[ ! -x $build/bin/vort ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target vort >/dev/null
fi
vort=$build/bin/vort
probe=$build/bench/own_time.so
mkdir -p "$(dirname "$probe")"
cc -O2 -shared -fPIC -o "$probe" "$top/bench/own_time.c"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/members"
printf 'the notes of an old tune\r\n%.0s' {1..40} >"$scratch/members/NOTES.TXT"
printf 'another file of the tune\r\n%.0s' {1..20} >"$scratch/members/README.TXT"
(cd "$scratch/members" && arc anw ../tune.arc NOTES.TXT README.TXT >/dev/null)

# A directory of the archives and that many other long names, made anew.
setup() {
  rm -rf "$scratch/dl"
  mkdir "$scratch/dl"
  for i in $(seq -w 1 $archives); do cp "$scratch/tune.arc" "$scratch/dl/${pattern//NN/$i}"; done
  if (($1 > 0)); then
    (cd "$scratch/dl" && seq -f 'dancing to chips %04g.mod' 1 "$1" | xargs -d '\n' touch)
  fi
}

# "wall cpu own" in milliseconds for one conversion of the directory.
convert() {
  local times own left TIMEFORMAT='%3R %3U %3S'
  rm -f "$scratch/own"
  times=$(cd "$scratch/dl" && unset DOS_DRIVES VORT && export LD_PRELOAD="$probe" \
    VORT_BENCH_OWN_TIME="$scratch/own" && { time "$vort" "${words[@]}" >/dev/null 2>&1; } 2>&1)
  own=$(cat "$scratch/own")
  left=$(find "$scratch/dl" -iname '*.arc' | wc -l)
  if ((left != 0)); then
    echo "bench/names.sh: $left archives were not converted" >&2
    exit 1
  fi
  awk -v own="$own" '{split(own, o, " "); printf "%.1f %.1f %.2f\n", $1 * 1000,
    ($2 + $3) * 1000, (o[1] + o[2]) / 1000}' <<<"$times"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

: >"$scratch/alone"
: >"$scratch/among"
for ((round = 0; round < rounds; ++round)); do
  setup 0
  convert >>"$scratch/alone"
  setup $others
  convert >>"$scratch/among"
done
column() { cut -d' ' -f"$1" "$scratch/$2" | median; }
# The ratio of each round's pair, so that a drift in the machine's speed between rounds
# leaves it alone; their median.
ratio() { paste -d' ' "$scratch/alone" "$scratch/among" | awk -v f="$1" '{
  print $(f + 3) / ($f > 0 ? $f : 1) }' | median; }
awk -v aw="$(column 1 alone)" -v ac="$(column 2 alone)" -v ao="$(column 3 alone)" \
  -v bw="$(column 1 among)" -v bc="$(column 2 among)" -v bo="$(column 3 among)" \
  -v rw="$(ratio 1)" -v rc="$(ratio 2)" -v ro="$(ratio 3)" \
  -v n=$archives -v m=$others -v p="$pattern" -v w="${words[*]:-(no words)}" -v r="$rounds" 'BEGIN {
  printf "%d archives named %s, vort %s, %d rounds (medians)\n", n, p, w, r
  printf "                            wall ms   cpu ms  vort own cpu ms\n"
  printf "alone                      %8.1f %8.1f %16.2f\n", aw, ac, ao
  printf "among %d long names      %8.1f %8.1f %16.2f\n", m, bw, bc, bo
  printf "ratio, round by round      %8.2f %8.2f %16.2f   (bar: 1.50)\n", rw, rc, ro
}'
