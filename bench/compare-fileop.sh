#!/usr/bin/env bash
# Times "vltrn-bench copy / move / delete" side by side with cp -r, cp --reflink=auto,
# rsync -a, mv and rm -rf on (a) 50,000 small files in a deep tree and (b) four 256 MiB
# files, made in a temporary folder (removed afterwards). Caches are warm: every command
# runs once before the timed runs, and the runs are interleaved (each round in a random
# order) so that a busy machine slows all of them alike. Every copy goes to a fresh
# folder; every delete gets a fresh copy to delete (made untimed). Before each timed
# command the disk is synced and given a second, so that none pays for the writeback or
# the discards of the one before (a delete of 1 GiB on a disk mounted with "discard"
# slows whatever comes next).
# Usage: bench/compare-fileop.sh [VLTRN_BENCH]   (default: build/release/bench/vltrn-bench)
#        RUNS=5 bench/compare-fileop.sh ...
#        ONLY="vl_delete rm_rf" SETS=small OLD=/path/to/older/vltrn-bench bench/compare-fileop.sh ...
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build/release/bench/vltrn-bench}
runs=${RUNS:-3}
[[ -x $bench ]] || { echo "no vltrn-bench at $bench: build it first" >&2; exit 2; }
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
have_rsync=1
command -v rsync >/dev/null || { have_rsync=0; echo "rsync not installed: left out" >&2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vltrn-fileop-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making the test data in $work ..."
# (a) 50,000 small files in a deep tree.
small=$work/small/tree
. "$here/small-tree.sh"
make_small_tree "$small"
# (b) four files of 256 MiB.
big=$work/big/files
mkdir -p "$big"
[[ " ${SETS:-big} " == *" big "* ]] && for n in 1 2 3 4; do head -c $((256 << 20)) /dev/urandom > "$big/part$n.bin"; done
[[ $(find "$small" -type f | wc -l) -eq 50000 ]] || { echo "tree incomplete" >&2; exit 1; }

# One command of a test, run in $work: $1 the data set, $2 the test. Copies go to
# $work/out (fresh each time); deletes and moves work on $work/victim.
fresh() { rm -rf "$work/out" "$work/victim"; mkdir "$work/out"; }
setup() {  # untimed preparation of a test
    fresh
    case $2 in
        vl_move|mv_move|vl_delete|rm_rf|old_move|old_delete) cp -r "$work/$1" "$work/victim" ;;
    esac
}
run() {
    local src=$work/$1
    case $2 in
        vl_copy)   "$bench" copy "$src" "$work/out" >/dev/null ;;
        cp_r)      cp -r "$src" "$work/out/" ;;
        cp_reflink) cp -r --reflink=auto "$src" "$work/out/" ;;
        rsync_a)   rsync -a "$src" "$work/out/" ;;
        vl_move)   "$bench" move "$work/victim" "$work/out" >/dev/null ;;
        mv_move)   mv "$work/victim" "$work/out/" ;;
        vl_delete) "$bench" delete "$work/victim" >/dev/null ;;
        rm_rf)     rm -rf "$work/victim" ;;
        old_move)  "$OLD" move "$work/victim" "$work/out" >/dev/null ;;
        old_delete) "$OLD" delete "$work/victim" >/dev/null ;;
    esac
}
declare -A label=(
    [vl_copy]="vltrn-bench copy" [cp_r]="cp -r" [cp_reflink]="cp -r --reflink=auto" [rsync_a]="rsync -a"
    [vl_move]="vltrn-bench move" [mv_move]="mv"
    [vl_delete]="vltrn-bench delete" [rm_rf]="rm -rf"
    [old_move]="OLD move" [old_delete]="OLD delete")
tests=(vl_copy cp_r cp_reflink)
((have_rsync)) && tests+=(rsync_a)
tests+=(vl_move mv_move vl_delete rm_rf)
# OLD=another vltrn-bench: its move and delete too, in the same rounds.
[[ -n ${OLD:-} ]] && tests+=(old_move old_delete)
# ONLY="vl_delete rm_rf ...": those tests alone; SETS="small": that data alone.
[[ -n ${ONLY:-} ]] && read -ra tests <<<"$ONLY"
read -ra sets <<<"${SETS:-small big}"

ms() {  # wall time in ms of one run, after its untimed setup
    setup "$1" "$2"
    sync
    sleep "${SETTLE:-1}"
    local t0=$EPOCHREALTIME
    run "$1" "$2"
    local t1=$EPOCHREALTIME
    echo $(( (${t1/./} - ${t0/./}) / 1000 ))
}

# Warm-up, and a check that the copy is right.
for s in "${sets[@]}"; do
    for t in "${tests[@]}"; do ms "$s" "$t" >/dev/null; done
    [[ " ${tests[*]} " == *" vl_copy "* ]] || continue
    setup "$s" vl_copy
    run "$s" vl_copy
    diff -r "$work/$s" "$work/out/$s" >/dev/null || { echo "vltrn-bench copy of $s differs" >&2; exit 1; }
done

declare -A times best
for ((r = 1; r <= runs; r++)); do
    for s in "${sets[@]}"; do
        for t in $(printf '%s\n' "${tests[@]}" | shuf); do
            v=$(ms "$s" "$t")
            times[$s.$t]+="$v "
            if [[ -z ${best[$s.$t]:-} ]] || (( v < best[$s.$t] )); then best[$s.$t]=$v; fi
        done
    done
done
fresh

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r), $(findmnt -no FSTYPE -T "$work") in $work"
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '\n| %-28s | %-22s | %-26s | %9s | %11s |\n' "data" "command" "runs (ms)" "best (ms)" "median (ms)"
printf '|%s|%s|%s|%s|%s|\n' "------------------------------" "------------------------" "----------------------------" "-----------" "-------------"
for s in "${sets[@]}"; do
    case $s in small) what="50,000 small files, deep";; big) what="4 x 256 MiB";; esac
    for t in "${tests[@]}"; do
        printf '| %-28s | %-22s | %-26s | %9s | %11s |\n' "$what" "${label[$t]}" "${times[$s.$t]% }" "${best[$s.$t]}" "$(median "${times[$s.$t]}")"
    done
done
echo
for s in "${sets[@]}"; do
    awk -v v="${best[$s.vl_copy]:-0}" -v c="${best[$s.cp_r]:-0}" -v d="${best[$s.vl_delete]:-0}" -v r="${best[$s.rm_rf]:-0}" -v s="$s" \
        'BEGIN { printf "%s: copy / cp -r %.2f, delete / rm -rf %.2f\n", s, (c ? v / c : 0), (r ? d / r : 0) }'
done
