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
