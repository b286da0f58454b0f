#!/usr/bin/env bash
# Times "vltrn-bench compare" against cmp on two 256 MiB files that differ only in the
# last byte, and "vltrn-bench compare-folders" (size and time, then --content) against
# rsync -an --delete, rsync -anc --delete and diff -rq on a tree of 50,000 small files
# and a copy of it with 600 changes (200 files grown, 200 removed, 200 added). The data
# is made under /tmp/bench-compare and removed afterwards. Caches are warm (everything
# runs once untimed); the runs are interleaved, best of RUNS (default 3).
# Usage: bench/compare-cmp.sh [VLTRN_BENCH]   (default: build/rel/bench/vltrn-bench)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build/rel/bench/vltrn-bench}
runs=${RUNS:-3}
[[ -x $bench ]] || { echo "no vltrn-bench at $bench: build it first" >&2; exit 2; }
command -v rsync >/dev/null || { echo "rsync is needed" >&2; exit 2; }

work=/tmp/bench-compare
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

echo "making the test data in $work ..." >&2
tree=$work/a
. "$here/small-tree.sh"
make_small_tree "$tree"
cp -a "$tree" "$work/b"
# 600 changes spread over the tree: every 83rd file grown, removed or given a new file beside it.
mapfile -t files < <(cd "$work/b" && find . -type f -name '*.dat' | sort)
for ((k = 0; k < 600; k++)); do
    f=$work/b/${files[$(( k * 83 ))]}
    case $((k % 3)) in
        0) printf 'x' >> "$f" ;;
        1) rm -f "$f" ;;
        2) printf 'new' > "${f%.dat}.new" ;;
    esac
done
# Two files of 256 MiB that differ in the last byte.
head -c $((256 << 20)) /dev/urandom > "$work/one.bin"
cp "$work/one.bin" "$work/two.bin"
last=$(tail -c1 "$work/one.bin" | od -An -tu1 | tr -d ' ')
truncate -s -1 "$work/two.bin"
printf "\\$(printf %o $(( (last + 1) % 256 )))" >> "$work/two.bin"
cmp -s "$work/one.bin" "$work/two.bin" && { echo "the files do not differ" >&2; exit 1; }

tests=(vl_file cmp_file vl_folders rsync_an vl_content rsync_anc diff_rq)
run() {
    case $1 in
        vl_file) "$bench" compare "$work/one.bin" "$work/two.bin" ;;
        cmp_file) cmp "$work/one.bin" "$work/two.bin" ;;
        vl_folders) "$bench" compare-folders "$work/a" "$work/b" ;;
        rsync_an) rsync -an --delete "$work/a/" "$work/b/" ;;
        vl_content) "$bench" compare-folders --content "$work/a" "$work/b" ;;
        rsync_anc) rsync -anc --delete "$work/a/" "$work/b/" ;;
        diff_rq) diff -rq "$work/a" "$work/b" ;;
    esac
}
timed() {  # milliseconds of one run; the exit code of a comparison is not a failure
    local t0 t1
    t0=$(date +%s%N)
    run "$1" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000000 ))
}

for t in "${tests[@]}"; do run "$t" >/dev/null 2>&1 || true; done  # warm caches
declare -A all best
for ((r = 0; r < runs; r++)); do
    for t in $(printf '%s\n' "${tests[@]}" | shuf); do
        ms=$(timed "$t")
        all[$t]="${all[$t]:-}$ms "
        if [[ -z ${best[$t]:-} || $ms -lt ${best[$t]} ]]; then best[$t]=$ms; fi
    done
done

printf '| %-46s | %-16s | %9s |\n' "command" "runs (ms)" "best (ms)"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..48})" "$(printf -- '-%.0s' {1..18})" "$(printf -- '-%.0s' {1..11})"
label() {
    case $1 in
        vl_file) echo "vltrn-bench compare (256 MiB)" ;;
        cmp_file) echo "cmp (256 MiB)" ;;
        vl_folders) echo "vltrn-bench compare-folders (50,000 files)" ;;
        rsync_an) echo "rsync -an --delete" ;;
        vl_content) echo "vltrn-bench compare-folders --content" ;;
        rsync_anc) echo "rsync -anc --delete" ;;
        diff_rq) echo "diff -rq" ;;
    esac
}
for t in "${tests[@]}"; do
    printf '| %-46s | %-16s | %9s |\n' "$(label "$t")" "${all[$t]% }" "${best[$t]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo
echo "compare / cmp: $(ratio "${best[vl_file]}" "${best[cmp_file]}")"
echo "compare-folders / rsync -an: $(ratio "${best[vl_folders]}" "${best[rsync_an]}")"
echo "compare-folders --content / rsync -anc: $(ratio "${best[vl_content]}" "${best[rsync_anc]}")"
echo "compare-folders --content / diff -rq: $(ratio "${best[vl_content]}" "${best[diff_rq]}")"
