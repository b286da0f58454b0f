#!/usr/bin/env bash
# Times "vltrn-bench find-text" against rg -F -c -j2 and grep -rFc (with and without
# case), and "vltrn-bench find-files" against find -name, on a corpus made by
# bench/find-corpus.sh. Caches are warm (everything runs once untimed); the runs are
# interleaved, best of RUNS (default 3). The corpus is removed afterwards unless given.
# Usage: bench/compare-find.sh [MIB] [VLTRN_BENCH]   (defaults: 100, build/rel/bench/vltrn-bench)
#        CORPUS=DIR keeps (or reuses) a corpus in DIR.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mib=${1:-100}
bench=${2:-$here/../build/rel/bench/vltrn-bench}
runs=${RUNS:-3}
[[ -x $bench ]] || { echo "no vltrn-bench at $bench: build it first" >&2; exit 2; }
command -v rg >/dev/null || { echo "rg (ripgrep) is needed" >&2; exit 2; }

if [[ -n ${CORPUS:-} ]]; then
    work=$CORPUS
    [[ -d $work ]] || "$here/find-corpus.sh" "$work" "$mib"
else
    work=/tmp/bench-findcore/corpus
    rm -rf "$work"
    trap 'rm -rf "$work"' EXIT
    "$here/find-corpus.sh" "$work" "$mib"
fi

word=quorvex
tests=(vl_text rg_text grep_text vl_text_i rg_text_i grep_text_i vl_files find_files)
run() {
    case $1 in
        vl_text) "$bench" find-text "$word" "$work" ;;
        rg_text) rg -F -c -j2 -uu "$word" "$work" ;;
        grep_text) grep -rFc "$word" "$work" ;;
        vl_text_i) "$bench" find-text -i "$word" "$work" ;;
        rg_text_i) rg -F -c -i -j2 -uu "$word" "$work" ;;
        grep_text_i) grep -rFci "$word" "$work" ;;
        vl_files) "$bench" find-files '*.md' "$work" ;;
        find_files) find "$work" -name '*.md' ;;
    esac
}
declare -A best
for t in "${tests[@]}"; do run "$t" >/dev/null 2>&1 || true; best[$t]=999999; done
for ((r = 0; r < runs; r++)); do
    for t in "${tests[@]}"; do
        s=$(date +%s%N)
        run "$t" >/dev/null 2>&1 || true
        ms=$(( ($(date +%s%N) - s) / 1000000 ))
        (( ms < best[$t] )) && best[$t]=$ms
    done
done
echo "corpus: $(find "$work" -type f | wc -l) files, $(du -sm "$work" | cut -f1) MiB; best of $runs, load $(cut -d' ' -f1 /proc/loadavg)"
for t in "${tests[@]}"; do printf '%-12s %6d ms\n' "$t" "${best[$t]}"; done
