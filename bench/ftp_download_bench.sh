#!/usr/bin/env bash
# Times a large download from the loopback vsftpd with Bellwick's FTP client, curl and lftp in the same
# run (wall and CPU seconds, best of N, ratios against curl), then runs the small-file benchmark.
# Usage: bench/ftp_download_bench.sh [BUILD_DIR]   (BW_BENCH_SIZE_MIB=1024, BW_BENCH_RUNS=3)
# Starts the test servers itself when BW_TEST_FTP_PORT is not set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/ftp-bench}
size_mib=${BW_BENCH_SIZE_MIB:-1024}
runs=${BW_BENCH_RUNS:-3}

if [ ! -x "$build/bench/ftp_get_bench" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBW_ENGINE_ONLY=ON >/dev/null
    cmake --build "$build" --target ftp_get_bench -j2 >/dev/null
fi
getter="$build/bench/ftp_get_bench"

if [ -z "${BW_TEST_FTP_PORT:-}" ]; then
    state="$root/build/bench-servers"
    "$root/tests/servers/start.sh" "$state" >/dev/null
    trap '"$root/tests/servers/stop.sh" "$state"' EXIT
    # shellcheck disable=SC1091
    source "$state/env.sh"
fi

dir="$BW_TEST_FTP_ROOT/bench_big"
file="$dir/big.bin"
mkdir -p "$dir"
chmod 0777 "$dir"
bytes=$((size_mib * 1024 * 1024))
if [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" != "$bytes" ]; then
    head -c "$bytes" /dev/urandom > "$file"
fi
chmod 0644 "$file"
cat "$file" > /dev/null # warm the page cache, so every client reads from memory

out=$(mktemp -d)
trap 'rm -rf "$out"; [ -n "${state:-}" ] && "$root/tests/servers/stop.sh" "$state"' EXIT
url="ftp://$BW_TEST_FTP_USER:$BW_TEST_FTP_PASSWORD@127.0.0.1:$BW_TEST_FTP_PORT/bench_big/big.bin"

# Prints "wall user+sys" of the best (shortest wall) of $runs runs; every download is checked.
time_best() {
    local best="" line wall cpu
    for _ in $(seq 1 "$runs"); do
        rm -f "$out/big.bin"
        TIMEFORMAT="%R %U %S"
        line=$( { time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
        cmp -s "$file" "$out/big.bin" || { echo "download by $1 differs from the source" >&2; exit 1; }
        wall=$(echo "$line" | awk '{print $1}')
        cpu=$(echo "$line" | awk '{printf "%.3f", $2 + $3}')
        if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN{exit !(a < b)}'; then
            best="$wall $cpu"
        fi
    done
    echo "$best"
}

bellwick=$(time_best "$getter" get bench_big big.bin "$out/big.bin")
bellwick_active=$(time_best "$getter" get bench_big big.bin "$out/big.bin" active)
curl_t=$(time_best curl -s -o "$out/big.bin" "$url")
lftp_t=$(time_best lftp -p "$BW_TEST_FTP_PORT" -u "$BW_TEST_FTP_USER,$BW_TEST_FTP_PASSWORD" \
    -e "set xfer:clobber on; get bench_big/big.bin -o $out/big.bin; quit" 127.0.0.1)

echo "Download of $size_mib MiB over loopback, best of $runs (seconds):"
printf '%-22s %8s %8s %10s %10s %8s\n' client wall cpu "wall/curl" "cpu/curl" "MiB/s"
report() { # name "wall cpu"
    set -- "$1" $2
    awk -v n="$1" -v w="$2" -v c="$3" -v cw="${curl_t%% *}" -v cc="${curl_t##* }" -v m="$size_mib" \
        'BEGIN{printf "%-22s %8.3f %8.3f %10.2f %10.2f %8.0f\n", n, w, c, w/cw, (cc>0?c/cc:0), m/w}'
}
report "bellwick (passive)" "$bellwick"
report "bellwick (active)" "$bellwick_active"
report "curl" "$curl_t"
report "lftp" "$lftp_t"

echo
echo "Listing plus download of 500 small files through one logged-in connection:"
"$getter" --benchmark_filter=ListAndFetch500 --benchmark_min_time=2 2>/dev/null | grep -E "BM_|Benchmark"
