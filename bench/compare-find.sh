#!/usr/bin/env bash
# Times "vltrn-bench find-text" against rg -F -c -j2 and grep -rFc (with and without
# case), and "vltrn-bench find-files" against find -name, on a corpus made by
# bench/find-corpus.sh. Caches are warm (everything runs once untimed); the runs are
# interleaved, best and median of RUNS (default 3). The corpus is removed afterwards
# unless given. Needs rg (ripgrep).
# Usage: bench/compare-find.sh [MIB] [VLTRN_BENCH]   (defaults: 100, build/rel/bench/vltrn-bench)
#        CORPUS=DIR keeps (or reuses) a corpus in DIR; OLD=VLTRN_BENCH also times an
#        earlier build of the program beside the new one.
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
[[ -n ${OLD:-} ]] && tests=(old_text "${tests[@]:0:3}" old_text_i "${tests[@]:3}")
run() {
    case $1 in
        old_text) "$OLD" find-text "$word" "$work" ;;
        old_text_i) "$OLD" find-text -i "$word" "$work" ;;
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
declare -A times
for t in "${tests[@]}"; do run "$t" >/dev/null 2>&1 || true; times[$t]=; done
for ((r = 0; r < runs; r++)); do
    for t in "${tests[@]}"; do
        s=$(date +%s%N)
        run "$t" >/dev/null 2>&1 || true
        times[$t]+="$(( ($(date +%s%N) - s) / 1000000 )) "
    done
done
echo "corpus: $(find "$work" -type f | wc -l) files, $(du -sm "$work" | cut -f1) MiB; $runs runs, load $(cut -d' ' -f1 /proc/loadavg)"
printf '%-12s %8s %8s   %s\n' test best median runs
for t in "${tests[@]}"; do
    read -ra ms <<<"${times[$t]}"
    mapfile -t sorted < <(printf '%s\n' "${ms[@]}" | sort -n)
    printf '%-12s %5d ms %5d ms   %s\n' "$t" "${sorted[0]}" "${sorted[$(( ${#sorted[@]} / 2 ))]}" "${times[$t]}"
done
