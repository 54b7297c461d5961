#!/usr/bin/env bash
# Builds imgkit and runs imgkit-cli on the bundled samples, or on the files given.
#   bash tools/run.sh               every sample under samples/
#   bash tools/run.sh FILE...       those files
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# tools/test.sh has installed the packages already when it runs this script.
[ -n "${IMGKIT_DEPS_DONE:-}" ] || bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMGKIT_TESTS=OFF -DIMGKIT_BENCH=OFF
cmake --build build --target imgkit-cli -j"$(nproc)"
CLI="$ROOT/build/tools/imgkit-cli/imgkit-cli"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ $# -gt 0 ]; then
  FILES=("$@")
else
  mapfile -t FILES < <(find samples -type f ! -name '*.md' | sort)
fi
OUT=$ROOT/build/decoded
mkdir -p "$OUT"
status=0
for f in "${FILES[@]}"; do
  echo "== $f"
  if "$CLI" info "$f"; then
    "$CLI" decode "$f" "$OUT/$(basename "$f").png" || status=1
  else
    status=1
  fi
done
echo "decoded pictures are in $OUT"
exit $status
