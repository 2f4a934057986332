#!/usr/bin/env bash
# Installs what is missing, builds the test build (Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test. Exit status 0 only when all pass.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps

# --tsan: every test program whose code starts threads (label "threads": the sound engines, the
# player, recorder, import, disc-operation, zav, media, platform and shell tests) in a build of
# their own under ThreadSanitizer, build-tsan/.
if [ "${1:-}" = "--tsan" ]; then
  shift
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMELODANE_TSAN=ON -DMELODANE_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DMELODANE_LINKER=lld -DMELODANE_PCH=ON \
    -DMELODANE_WERROR="${MELODANE_WERROR:-OFF}"
  cmake --build build-tsan -j "$(nproc)" --target melodane_thread_tests
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
  # The engine tests play in real time and ThreadSanitizer slows every thread several times: half
  # the cores keep the players ahead of their devices.
  # The import and write tests play what they made through play-probe, a window program.
  source scripts/test-env
  exec xvfb-run "${MELODANE_XVFB_ARGS[@]}" \
    ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$(( ($(nproc) + 1) / 2 ))" -L threads "$@"
fi
# The benchmarks are not built here; MELODANE_WERROR=ON in the environment (as .ci/run sets it)
# turns warnings into errors.
# clang compiles the sanitized build in about half of gcc's time and makes good use of precompiled
# headers; lld links it in a fraction of ld's. The program's own build (run.sh) keeps the system
# compiler.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMELODANE_SANITIZE=ON -DMELODANE_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DMELODANE_LINKER=lld -DMELODANE_PCH=ON \
  -DMELODANE_WERROR="${MELODANE_WERROR:-OFF}"
cmake --build build-test -j "$(nproc)"

source scripts/test-env
# The window tests share one X server; ctest runs them one at a time (RESOURCE_LOCK xserver).
xvfb-run "${MELODANE_XVFB_ARGS[@]}" \
  ctest --test-dir build-test --output-on-failure --no-tests=error -j "$(nproc)" "$@"
