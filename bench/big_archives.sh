#!/bin/bash
# Big archives in bounded memory: an ARC of one 1 GiB stored member, and one of more than
# 4 GiB (five stored members of 900 MB and a crunched or squashed text of 400 MB), both
# made by Debian's arc. Each is unpacked by unpack_probe (the unpack side alone: the
# unpacker's pass and CHKZIP's pass over the archive) and converted by vort, both under
# `ulimit -v 524288`; every file must come out as it went in, and each peak resident size
# (ru_maxrss, through /usr/bin/time) must stay at 100 MB or below.
#
# Slow, and needs about 12 GB of disk: it runs only when VORT_BIG_ARCHIVES=1 asks for it.
#   VORT_BIG_ARCHIVES=1 bench/big_archives.sh [build]
# VORT_BIG_DIR is where its files go (/var/tmp by default); they are removed at the end.
set -euo pipefail

if [[ "${VORT_BIG_ARCHIVES:-}" != 1 ]]; then
  echo "big_archives: skipped (set VORT_BIG_ARCHIVES=1 to run it)"
  exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
probe=$build/tests/tools/unpack_probe
vort=$build/bin/vort
for tool in arc unzip /usr/bin/time "$probe" "$vort"; do
  command -v "$tool" >/dev/null || { echo "big_archives: $tool is missing" >&2; exit 2; }
done
work=$(mktemp -d "${VORT_BIG_DIR:-/var/tmp}/vort-big.XXXXXX")
trap 'rm -rf "$work"' EXIT
limit_kb=$((100 * 1000))
failed=0

# peak FILE: the peak resident size in KiB that /usr/bin/time wrote.
peak() { tail -n 1 "$1"; }

# check NAME KIND PEAK_FILE: reports the peak and fails the run when it is over the bar.
check_peak() {
  local kb
  kb=$(peak "$3")
  echo "$1: $2 peak resident size $((kb / 1024)) MiB ($kb KiB)"
  if ((kb > limit_kb)); then
    echo "$1: $2 is over $((limit_kb / 1000)) MB" >&2
    failed=1
  fi
}

# run_archive NAME FILES...: packs the files of src/ into NAME.ARC and puts it through both.
run_archive() {
  local name=$1
  shift
  (cd "$work/src" && arc a "../$name.ARC" "$@" >/dev/null)
  ls -l "$work/$name.ARC" | awk '{print "'"$name"': archive of " $5 " bytes"}'
  arc v "$work/$name.ARC" | sed -n "3,$(($# + 2))p"

  rm -rf "$work/out" && mkdir "$work/out"
  if ! (ulimit -v 524288 && /usr/bin/time -f '%M' -o "$work/probe.peak" \
    "$probe" PKUNPAK "$work/$name.ARC" "$work/out"); then
    echo "$name: the unpack side failed" >&2
    failed=1
  fi
  check_peak "$name" "unpack side" "$work/probe.peak"
  for file in "$@"; do
    cmp -s "$work/src/$file" "$work/out/$file" || { echo "$name: $file differs" >&2; failed=1; }
  done
  rm -rf "$work/out"

  mkdir "$work/shelf"
  mv "$work/$name.ARC" "$work/shelf/"
  if ! (cd "$work/shelf" && ulimit -v 524288 &&
    /usr/bin/time -f '%M' -o "$work/vort.peak" "$vort" "$name.ARC" >"$work/vort.out" 2>&1); then
    echo "$name: vort failed:" >&2
    tail -n 5 "$work/vort.out" >&2
    failed=1
  fi
  check_peak "$name" "whole vort run" "$work/vort.peak"
  if [[ -f "$work/shelf/$name.ZIP" && ! -e "$work/shelf/$name.ARC" ]]; then
    for file in "$@"; do
      unzip -p "$work/shelf/$name.ZIP" "$file" | cmp -s - "$work/src/$file" ||
        { echo "$name: $file differs in the ZIP" >&2; failed=1; }
    done
  else
    echo "$name: vort did not convert it:" >&2
    tail -n 5 "$work/vort.out" >&2
    failed=1
  fi
  rm -rf "$work/shelf" "$work/src"/*
}

mkdir "$work/src"
head -c 1073741824 /dev/urandom >"$work/src/ONE.BIN"
run_archive ONE ONE.BIN

for n in A B C D E; do head -c 900000000 /dev/urandom >"$work/src/$n.BIN"; done
seq 1 100000000 | head -c 400000000 >"$work/src/F.TXT" || true # seq ends on a closed pipe
run_archive BIG A.BIN B.BIN C.BIN D.BIN E.BIN F.TXT

exit "$failed"
