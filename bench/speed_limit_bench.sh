#!/usr/bin/env bash
# The maximum speed end to end: bellwick-cli downloads 50 MB with --max-speed 5000 (kB/s, 1 kB = 1000
# bytes) from the loopback nginx and vsftpd, and two files of 25 MB at once from nginx, sharing the
# limit. Each case should take 10 s within 5%; prints the wall times and their deviation.
# Usage: bench/speed_limit_bench.sh [BELLWICK_CLI]   (needs the BW_TEST_HTTP_* and BW_TEST_FTP_*
# variables of tests/servers). Environment: BENCH_LIMIT_KBPS (5000), BENCH_SIZE_MB (50).
set -euo pipefail
source "$(dirname "$0")/common.sh"
cli=$(bench_cli "${1:-}")
need_servers BW_TEST_HTTP_PORT BW_TEST_FTP_PORT
limit=${BENCH_LIMIT_KBPS:-5000}
size_mb=${BENCH_SIZE_MB:-50}
bytes=$((size_mb * 1000 * 1000))
half=$((bytes / 2))
name="speed-$$"
work=$(mktemp -d)
home=$(mktemp -d) # no user settings: only the options given here
trap 'rm -rf "$work" "$home" "$BW_TEST_HTTP_ROOT/$name" "$BW_TEST_FTP_ROOT/$name"' EXIT

for root in "$BW_TEST_HTTP_ROOT" "$BW_TEST_FTP_ROOT"; do
    mkdir -p "$root/$name"
    head -c "$bytes" /dev/urandom > "$root/$name/big.bin"
    head -c "$half" /dev/urandom > "$root/$name/a.bin"
    head -c "$half" /dev/urandom > "$root/$name/b.bin"
    chmod -R a+rwX "$root/$name"
done

http="http://127.0.0.1:$BW_TEST_HTTP_PORT/$name"
ftp="ftp://$BW_TEST_FTP_USER:$BW_TEST_FTP_PASSWORD@127.0.0.1:$BW_TEST_FTP_PORT/$name"
expected=$(awk -v b="$bytes" -v l="$limit" 'BEGIN { printf "%.2f", b / (l * 1000) }')

# Runs bellwick-cli in a fresh folder with the limit and prints its wall time in seconds.
timed() { # folder, urls...
    local dir=$work/$1 start end
    shift
    mkdir -p "$dir"
    start=$(date +%s.%N)
    (cd "$dir" && HOME=$home "$cli" --quiet --max-speed "$limit" --max-threads 2 --per-site 2 \
        --retry-time 0 "$@") > "$work/last.log" 2>&1 || { cat "$work/last.log" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
same() { cmp -s "$1" "$2" || { echo "MISMATCH: $1 $2" >&2; exit 1; }; }

t_http=$(timed http "$http/big.bin")
same "$work/http/big.bin" "$BW_TEST_HTTP_ROOT/$name/big.bin"
t_ftp=$(timed ftp "$ftp/big.bin")
same "$work/ftp/big.bin" "$BW_TEST_FTP_ROOT/$name/big.bin"
t_two=$(timed two "$http/a.bin" "$http/b.bin")
same "$work/two/a.bin" "$BW_TEST_HTTP_ROOT/$name/a.bin"
same "$work/two/b.bin" "$BW_TEST_HTTP_ROOT/$name/b.bin"

echo "Max. speed $limit kB/s, $size_mb MB in all per case; expected ${expected}s (load: $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-34s %9s %10s\n' case wall deviation
row() { awk -v n="$1" -v t="$2" -v e="$expected" 'BEGIN { printf "%-34s %8.2fs %+9.1f%%\n", n, t, (t / e - 1) * 100 }'; }
row "HTTP, one file" "$t_http"
row "FTP, one file" "$t_ftp"
row "HTTP, two files sharing the limit" "$t_two"
