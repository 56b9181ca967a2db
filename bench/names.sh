#!/usr/bin/env bash
# What a large directory costs a conversion: 20 archives converted alone, and the same 20
# among 5,000 long names that share their prefix. Prints the median over the rounds of the
# wall time and of the processor time (vort and the programs it starts) of each, and their
# ratios; the rounds alternate, so that a change in the machine's load meets both alike.
#   bench/names.sh [build directory] [rounds] [archive names, NN their number]
# The archives are named TUNENN.ARC unless a third argument says otherwise, for example
# 'dancing tune NN.arc' (names that share their alias stem with the 5,000).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build-bench}")
rounds=${2:-9}
pattern=${3:-TUNENN.ARC}
archives=20
others=5000

if [[ ! -x $build/bin/vort ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target vort command pkunpak pkzip >/dev/null
fi
vort=$build/bin/vort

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

# "wall cpu" in milliseconds for one conversion of the directory.
convert() {
  local times left
  times=$(cd "$scratch/dl" && env -u DOS_DRIVES -u VORT /usr/bin/time -f '%e %U %S' \
    "$vort" 2>&1 >/dev/null | tail -1)
  left=$(find "$scratch/dl" -iname '*.arc' | wc -l)
  if ((left != 0)); then
    echo "bench/names.sh: $left archives were not converted" >&2
    exit 1
  fi
  awk '{printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000}' <<<"$times"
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
alone_wall=$(cut -d' ' -f1 "$scratch/alone" | median)
alone_cpu=$(cut -d' ' -f2 "$scratch/alone" | median)
among_wall=$(cut -d' ' -f1 "$scratch/among" | median)
among_cpu=$(cut -d' ' -f2 "$scratch/among" | median)
awk -v aw="$alone_wall" -v ac="$alone_cpu" -v bw="$among_wall" -v bc="$among_cpu" \
  -v n=$archives -v m=$others -v p="$pattern" 'BEGIN {
  printf "%d archives named %s, %d rounds (medians)\n", n, p, '"$rounds"'
  printf "                               wall ms   cpu ms\n"
  printf "alone                         %8d %8d\n", aw, ac
  printf "among %d long names         %8d %8d\n", m, bw, bc
  printf "ratio (bar: 1.50)             %8.2f %8.2f\n", bw / aw, (ac > 0 ? bc / ac : 0)
}'
