#!/usr/bin/env bash
# Installs what is missing, builds Melodane (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELODANE_TESTS=OFF -DMELODANE_BENCH=OFF
cmake --build build -j "$(nproc)"

# Balloons, the viewer window and full screen on a chosen monitor need absolute window
# positions, which only X11 (or XWayland) grants.
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
exec ./build/melodane "$@"
