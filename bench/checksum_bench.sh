#!/usr/bin/env bash
# What hashing while writing costs: one large file over FTP (vsftpd) on loopback, fetched by
# bellwick-cli plainly and with --checksum sha256=... (the digest sees every byte as it is written),
# alternating, BENCH_ROUNDS rounds; the median wall and CPU time of each and the overhead in percent.
# Usage: bench/checksum_bench.sh [BELLWICK_CLI]   (needs the BW_TEST_FTP_* variables of tests/servers)
# Environment: BENCH_FILE_MIB (default 1024), BENCH_ROUNDS (5).
set -euo pipefail
source "$(dirname "$0")/common.sh"
cli=$(bench_cli "${1:-}")
need_servers BW_TEST_FTP_PORT
file_mib=${BENCH_FILE_MIB:-1024}
rounds=${BENCH_ROUNDS:-5}
name="bench-sum-$$"
remote="$BW_TEST_FTP_ROOT/$name"
work=$(mktemp -d)
home=$(mktemp -d) # no user settings: bellwick-cli runs with its defaults
trap 'rm -rf "$remote" "$work" "$home"' EXIT

mkdir -p "$remote"
head -c $((file_mib * 1024 * 1024)) /dev/urandom > "$remote/big.bin"
chmod -R a+rwX "$remote"
sum=$(sha256sum "$remote/big.bin" | cut -d' ' -f1) # also warms the page cache
url="ftp://$BW_TEST_FTP_USER:$BW_TEST_FTP_PASSWORD@127.0.0.1:$BW_TEST_FTP_PORT/$name/big.bin"

measure() { # command...
    rm -rf "$work/r" && mkdir -p "$work/r"
    sync
    (cd "$work/r" && HOME=$home /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >"$work/last.log" 2>&1) \
        || { echo "FAILED: $*" >&2; tail -5 "$work/last.log" >&2; exit 1; }
    cmp -s "$work/r/big.bin" "$remote/big.bin" || { echo "MISMATCH" >&2; exit 1; }
    cat "$work/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
: > "$work/plain"
: > "$work/hashed"
for ((r = 0; r < rounds; r++)); do
    measure "$cli" --quiet "$url" >> "$work/plain"
    measure "$cli" "--checksum" "sha256=$sum" "$url" >> "$work/hashed"
    grep -q "Verified SHA-256 (user checksum)" "$work/last.log" || { echo "NOT VERIFIED" >&2; exit 1; }
done
wall() { cut -d' ' -f1 "$1" | median; }
cpu() { awk '{ print $2 + $3 }' "$1" | median; }
p=$(wall "$work/plain")
h=$(wall "$work/hashed")
echo "${file_mib} MiB over FTP, median of $rounds alternating rounds (load: $(cut -d' ' -f1-3 /proc/loadavg))"
printf 'plain  %8.2fs wall %8.2fs cpu\n' "$p" "$(cpu "$work/plain")"
printf 'sha256 %8.2fs wall %8.2fs cpu\n' "$h" "$(cpu "$work/hashed")"
awk -v p="$p" -v h="$h" 'BEGIN { printf "hashing while writing: %+.1f%% wall time\n", (p > 0 ? (h - p) * 100 / p : 0) }'
