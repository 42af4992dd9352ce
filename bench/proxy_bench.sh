#!/usr/bin/env bash
# Builds and runs the proxy benchmark (loopback only). Usage: bench/proxy_bench.sh [rounds]
# BUILD_DIR picks an existing build folder (any optimised build type); the default
# is a Release folder of its own. Copy the figures into bench/README.md with the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
[ -f "$build/build.ninja" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target zarvin_proxy >/dev/null
g++ -std=c++20 -O2 -Isrc bench/proxy_bench.cpp \
  "$build/src/host/libzarvin_proxy.a" "$build/src/host/libzarvin_records.a" \
  $(pkg-config --libs libcurl re2) -lfmt -lpthread -o "$build/proxy_bench"
"$build/proxy_bench" "$@"
