#!/usr/bin/env bash
# Times "vltrn-bench list" side by side with ls -l and find -printf, on a folder of
# 100,000 entries and on a tree of 50,000 files made in a temporary folder (removed
# afterwards). Caches are warm: every command runs once before the timed runs, and the
# runs are interleaved so that a busy machine slows all of them alike.
# Usage: bench/compare.sh [VLTRN_BENCH]   (default: build/release/bench/vltrn-bench)
#        RUNS=5 bench/compare.sh ...
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build/release/bench/vltrn-bench}
runs=${RUNS:-3}
[[ -x $bench ]] || { echo "no vltrn-bench at $bench: build it first" >&2; exit 2; }
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")

work=$(mktemp -d "${TMPDIR:-/tmp}/vltrn-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making the test folders in $work ..."
# Flat: 96,000 files with mixed names, 2,000 folders, 2,000 links to files = 100,000.
flat=$work/flat
mkdir "$flat" "$work/targets"
(
    cd "$flat"
    seq -f 'IMG_%05g.jpg' 1 32000 | xargs -d '\n' touch
    seq -f 'Report %g.pdf' 1 32000 | xargs -d '\n' touch
    seq -f 'file%g' 1 32000 | xargs -d '\n' touch
    seq -f 'Folder %g' 1 2000 | xargs -d '\n' mkdir
    cd "$work/targets"
    seq -f 'link%g.txt' 1 2000 | xargs -d '\n' touch
    cp -s "$work/targets/"* "$flat/"
)
# Tree: 50 folders of 10 folders of 100 files = 50,000 files.
tree=$work/tree
mkdir "$tree"
(
    cd "$tree"
    for top in $(seq 1 50); do for sub in $(seq 1 10); do echo "d$top/s$sub"; done; done | xargs mkdir -p
    for d in d*/s*; do seq -f "$d/f%g.dat" 1 100; done | xargs -d '\n' touch
)
[[ $(find "$flat" -mindepth 1 -maxdepth 1 | wc -l) -eq 100000 ]] || { echo "flat folder incomplete" >&2; exit 1; }

declare -A label cmd
tests=(vl_flat ls_flat find_flat vl_tree ls_tree find_tree)
label[vl_flat]="vltrn-bench list"      cmd[vl_flat]="'$bench' list '$flat'"
label[ls_flat]="ls -l"                 cmd[ls_flat]="ls -l '$flat'"
label[find_flat]="find -printf"        cmd[find_flat]="find '$flat' -maxdepth 1 -printf '%s %T@ %p\n'"
label[vl_tree]="vltrn-bench list -r"   cmd[vl_tree]="'$bench' list -r '$tree'"
label[ls_tree]="ls -lR"                cmd[ls_tree]="ls -lR '$tree'"
label[find_tree]="find -printf"        cmd[find_tree]="find '$tree' -printf '%s %T@ %p\n'"

ms() {  # wall time of one command in milliseconds, its output thrown away
    local t0=$EPOCHREALTIME
    eval "${cmd[$1]}" >/dev/null
    local t1=$EPOCHREALTIME
    echo $(( (${t1/./} - ${t0/./}) / 1000 ))
}

declare -A times best
for t in "${tests[@]}"; do ms "$t" >/dev/null; done   # warm-up
for ((r = 1; r <= runs; r++)); do
    for t in "${tests[@]}"; do
        v=$(ms "$t")
        times[$t]+="$v "
        if [[ -z ${best[$t]:-} ]] || (( v < best[$t] )); then best[$t]=$v; fi
    done
done

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r), $(findmnt -no FSTYPE -T "$work") in $work, LANG=${LANG:-unset}"
echo "$("$bench" list "$flat")  [vltrn-bench's own report, flat]"
printf '\n| %-20s | %-22s | %-18s | %9s |\n' "folder" "command" "runs (ms)" "best (ms)"
printf '|%s|%s|%s|%s|\n' "----------------------" "------------------------" "--------------------" "-----------"
for t in "${tests[@]}"; do
    case $t in *flat) where="100,000 entries";; *) where="tree, 50,000 files";; esac
    printf '| %-20s | %-22s | %-18s | %9s |\n' "$where" "${label[$t]}" "${times[$t]% }" "${best[$t]}"
done
echo
awk -v v="${best[vl_flat]}" -v l="${best[ls_flat]}" 'BEGIN { printf "vltrn-bench list / ls -l on 100,000 entries: %.2f (target at most 0.60)\n", v / l }'
awk -v v="${best[vl_tree]}" -v l="${best[ls_tree]}" 'BEGIN { printf "vltrn-bench list -r / ls -lR on the tree: %.2f\n", v / l }'
