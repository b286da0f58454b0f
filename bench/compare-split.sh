#!/usr/bin/env bash
# Times "vltrn-bench split / merge" side by side with split -b and cat on one 256 MiB
# file cut into 10 MiB pieces (26 segments), in a temporary folder (removed afterwards).
# Split runs without the .crc file (-n, copy_file_range) and with it (one pass that
# reads, sums and writes); merge runs with the .crc check and without one. Runs are
# interleaved, best of RUNS (default 3); each output goes to a fresh folder, and the
# disk is synced before each timed command.
# Usage: bench/compare-split.sh [VLTRN_BENCH]   (default: build/rel/bench/vltrn-bench)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build/rel/bench/vltrn-bench}
runs=${RUNS:-3}
[[ -x $bench ]] || { echo "no vltrn-bench at $bench: build it first" >&2; exit 2; }
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")

work=$(mktemp -d "${TMPDIR:-/tmp}/vltrn-split-XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c $((256 << 20)) /dev/urandom > "$work/big.bin"
# Series to merge: with and without the checksum file.
mkdir -p "$work/seg-crc" "$work/seg-plain"
"$bench" split "$work/big.bin" 10M "$work/seg-crc" >/dev/null
"$bench" split -n "$work/big.bin" 10M "$work/seg-plain" >/dev/null

run() {  # $1 name; prints seconds
    rm -rf "$work/out"; mkdir -p "$work/out"; sync; sleep 1
    local t0 t1
    t0=$(date +%s.%N)
    case $1 in
        split-vltrn) "$bench" split -n "$work/big.bin" 10M "$work/out" >/dev/null ;;
        split-vltrn-crc) "$bench" split "$work/big.bin" 10M "$work/out" >/dev/null ;;
        split-b) (cd "$work/out" && split -b 10M -a 3 -d "$work/big.bin" big.bin.) ;;
        merge-vltrn) "$bench" merge "$work/seg-plain/big.bin.001" "$work/out/big.bin" >/dev/null ;;
        merge-vltrn-crc) "$bench" merge "$work/seg-crc/big.bin.001" "$work/out/big.bin" >/dev/null ;;
        cat) cat "$work"/seg-plain/big.bin.[0-9][0-9][0-9] > "$work/out/big.bin" ;;
    esac
    t1=$(date +%s.%N)
    cmp -s "$work/big.bin" "$work/out/big.bin" 2>/dev/null || [[ $1 == split* ]] || { echo "$1: wrong result" >&2; exit 1; }
    echo "$t1 - $t0" | bc
}

names=(split-vltrn split-vltrn-crc split-b merge-vltrn merge-vltrn-crc cat)
declare -A best
for r in $(seq 1 "$runs"); do
    for n in $(printf '%s\n' "${names[@]}" | shuf); do
        s=$(run "$n")
        if [[ -z ${best[$n]:-} ]] || (( $(echo "$s < ${best[$n]}" | bc) )); then best[$n]=$s; fi
    done
done
printf '%-18s %8s\n' command "best (s)"
for n in "${names[@]}"; do printf '%-18s %8.3f\n' "$n" "${best[$n]}"; done
