#!/usr/bin/env bash
# Builds everything and passes the tests: the GoogleTest suites (every test on a fresh
# temporary machine), the symbol checks, a short run of every libFuzzer target, and the
# ThreadSanitizer run of the runtime library's guard and caches and of the codec plugin layer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
# The C-runtime locales the locale tests parse and format with.
bash tools/locales.sh
JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMGKIT_TESTS=ON -DIMGKIT_BENCH=ON
cmake --build build-test -j"$JOBS"
ctest --test-dir build-test -j"$JOBS" --output-on-failure --timeout 900

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMGKIT_FUZZ=ON
cmake --build build-fuzz -j"$JOBS"
ctest --test-dir build-fuzz -j"$JOBS" --output-on-failure --timeout 900

# ThreadSanitizer: only the platform layer, addonseek, the runtime families, the plugins layer,
# the HEIC add-on and their thread tests.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMGKIT_TSAN=ON
cmake --build build-tsan -j"$JOBS" --target runtime_tsan_tests plugins_tsan_tests
ctest --test-dir build-tsan -j"$JOBS" --output-on-failure --timeout 900

# The README's other command: imgkit-cli built in build/ as tools/run.sh builds it (a tree
# without the tests) and run on every bundled sample.
IMGKIT_DEPS_DONE=1 bash tools/run.sh > build-test/run-samples.log 2>&1 || { cat build-test/run-samples.log; exit 1; }
echo "tools/run.sh: every bundled sample decoded"
