#!/usr/bin/env bash
# Builds and runs the proxy benchmark (loopback only). Usage: bench/proxy_bench.sh [rounds]
# Prints the figures; copy them into bench/README.md with the machine they came from.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target zarvin_proxy >/dev/null
g++ -std=c++20 -O2 -Isrc bench/proxy_bench.cpp \
  "$build/src/host/libzarvin_proxy.a" "$build/src/host/libzarvin_records.a" \
  $(pkg-config --libs libcurl re2) -lfmt -lpthread -o "$build/proxy_bench"
"$build/proxy_bench" "$@"
