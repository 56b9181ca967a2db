#!/usr/bin/env bash
# Runs the differential test of generated ARC archives with any count and seed:
#   tests/e2e/arc_scale.sh [COUNT [SEED [BUILD]]]     (defaults: 250, 1989, build)
# Each archive is made by Debian's arc from generated files and converted by vort; every
# member of every ZIP must be the file it was made from.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${3:-build}
cmake --build "$build" --target e2e_tests >/dev/null
VORT_ARC_SCALE_COUNT=${1:-250} VORT_ARC_SCALE_SEED=${2:-1989} \
  "$build/tests/e2e/e2e_tests" --gtest_filter='ArcScale.*'
