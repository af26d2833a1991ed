#!/usr/bin/env bash
# Builds a second configuration with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test in it.
set -euo pipefail
cd "$(dirname "$0")"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTA_SANITIZE=ON -DORVANTA_BENCH=OFF
cmake --build build-sanitize --parallel

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}"
cd build-sanitize
ctest --output-on-failure --parallel "$(nproc)" --timeout 600

# The libFuzzer harnesses, a few seconds each, when clang is here (setup.sh
# installs it). fuzz/README.md says how to run them for longer.
cd ..
if command -v clang++ > /dev/null 2>&1; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORVANTA_FUZZ=ON -DORVANTA_TESTS=OFF -DORVANTA_BENCH=OFF
  cmake --build build-fuzz --target orvanta_fuzzers --parallel
  (cd build-fuzz && ctest -L fuzz --output-on-failure --parallel "$(nproc)")
else
  echo "test.sh: clang is not installed; the fuzz harnesses were not run" >&2
fi
