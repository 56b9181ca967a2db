#!/usr/bin/env bash
# The direct way to do vort's job with the Debian tools, one archive after the other: unpack
# into a temporary directory, zip what came out, give the ZIP the archive's time, delete the
# archive. An archive that does not unpack or zip is kept.
set -u
cd "$1" || exit 1
top=$PWD
for archive in *.ARC *.PAK *.ZOO; do
  [[ -e $archive ]] || continue
  zip=${archive%.*}.ZIP
  tmp=$(mktemp -d ./unpack.XXXXXX) || exit 1
  cd "$tmp" || exit 1
  case $archive in
    *.ARC) arc xn "../$archive" >/dev/null ;;
    *) unar -q -D -e IBM437 -o . "../$archive" >/dev/null ;;
  esac && zip -q -r -X "../$zip" . && cd .. && touch -r "$archive" "$zip" && rm -f "$archive"
  cd "$top" || exit 1
  rm -rf "$tmp"
done
