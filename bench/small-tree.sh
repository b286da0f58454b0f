# Sourced by the comparison scripts. make_small_tree DIR: 10 x 10 x 5 folders, 6 levels
# deep, of 100 files of 0.5 to 4 KiB = 50,000 files.
make_small_tree() {
    mkdir -p "$1"
    (
        cd "$1"
        for a in $(seq 1 10); do for b in $(seq 1 10); do for c in $(seq 1 5); do
            echo "a$a/b$b/c$c/d/e"; done; done; done | xargs mkdir -p
        chunk=$(head -c 4096 /dev/urandom | base64 -w0)
        i=0
        for d in a*/b*/c*/d/e; do
            for f in $(seq 1 100); do
                printf '%s' "${chunk:0:$(( 512 + (i * 37) % 3584 ))}" > "$d/f$f.dat"
                i=$((i + 1))
            done
        done
    )
}
