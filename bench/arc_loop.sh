#!/usr/bin/env bash
# The shell loop over ARC archives with Debian's tools: per archive, unpack it with arc into a
# scratch directory, move what came out into a ZIP (zip -m -j), give the ZIP the archive's
# time and delete the archive. An archive that does not unpack or zip is kept.
set -u
cd "$1" || exit 1
for archive in *.ARC; do
  [[ -e $archive ]] || continue
  zip=${archive%.*}.ZIP
  mkdir unpack.tmp || exit 1
  (cd unpack.tmp && arc xn "../$archive" >/dev/null) &&
    zip -q -m -j "$zip" unpack.tmp/* && touch -r "$archive" "$zip" && rm -f "$archive"
  rm -rf unpack.tmp
done
