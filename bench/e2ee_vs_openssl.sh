#!/usr/bin/env bash
# Prints the envelope benchmark's figures beside `openssl speed -evp aes-256-gcm` for the same sizes.
# One iteration of the benchmark seals and opens its payload, so the cipher runs over it twice; the
# "cipher share" column compares twice the benchmark's rate with the raw cipher's.
# Usage: bench/e2ee_vs_openssl.sh [build directory, default build/bench]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BENCH=ON >/dev/null
cmake --build "$build" -j3 --target e2ee_bench >/dev/null

bench_csv="$("$build/bench/e2ee_bench" --benchmark_format=csv 2>/dev/null)"
printf '%-22s %10s %14s %14s %8s\n' benchmark bytes "MB/s" "openssl MB/s" "share"
for size in 1024 32768 1048576; do
  openssl_kbps="$(openssl speed -evp aes-256-gcm -bytes "$size" -seconds 1 2>/dev/null |
    awk '/^(AES-256-GCM|aes-256-gcm)/ { v = $NF; sub(/k$/, "", v); print v }')"
  openssl_mbps="$(awk -v k="$openssl_kbps" 'BEGIN { printf "%.1f", k * 1000 / 1e6 }')"
  echo "$bench_csv" | awk -F, -v size="$size" -v ossl="$openssl_mbps" '
    $1 ~ "/" size "\"?$" {
      name = $1; gsub(/"/, "", name); sub("/" size, "", name)
      mbps = $6 / 1e6
      printf "%-22s %10d %14.1f %14.1f %7.2f\n", name, size, mbps, ossl, 2 * mbps / ossl
    }'
done
