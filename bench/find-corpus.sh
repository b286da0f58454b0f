#!/usr/bin/env bash
# Makes a tree of text files for the search benchmarks: 10 KiB files on average in
# folders three levels deep, English-like lines with accented words; one file in 20 is
# UTF-16 LE with a byte-order mark, one in 20 UTF-16 BE, one in 10 Windows-1252, the
# rest UTF-8. The word "quorvex" is sprinkled rarely (about one line in 400), "Été"
# and "ÉTÉ" in the accented lines.
# Usage: bench/find-corpus.sh DIR [MIB]   (default 100 MiB; 500 gives about 50,000 files)
set -euo pipefail
dir=${1:?usage: find-corpus.sh DIR [MIB]}
mib=${2:-100}
mkdir -p "$dir"
python3 - "$dir" "$mib" <<'PY'
import os, random, sys
root, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(21)
words = ("the of and to in is was for on are with as by at from this that have not be or "
         "an they which one all were we when there can more if out so some what about time "
         "folder panel window search result match file line text report limit mask "
         "caf\u00e9 na\u00efve \u00e9t\u00e9 \u00c9T\u00c9 fa\u00e7ade r\u00e9sum\u00e9 "
         "M\u00fcller stra\u00dfe").split()
total = mib << 20
made = n = 0
while made < total:
    sub = os.path.join(root, f"a{n % 10}", f"b{(n // 10) % 10}", f"c{(n // 100) % 50}")
    os.makedirs(sub, exist_ok=True)
    size = rng.randint(1024, 19 * 1024)
    lines, length = [], 0
    while length < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 16)))
        if rng.randrange(400) == 0:
            line += " quorvex"
        lines.append(line)
        length += len(line) + 1
    text = "\n".join(lines) + "\n"
    kind = n % 20
    if kind == 0:
        data, ext = b"\xff\xfe" + text.encode("utf-16-le"), "txt"
    elif kind == 1:
        data, ext = b"\xfe\xff" + text.encode("utf-16-be"), "txt"
    elif kind in (2, 3):
        data, ext = text.encode("cp1252"), "log"
    else:
        data, ext = text.encode("utf-8"), ("txt" if n % 3 else "md")
    with open(os.path.join(sub, f"f{n}.{ext}"), "wb") as f:
        f.write(data)
    made += len(data)
    n += 1
print(f"{n} files, {made >> 20} MiB in {root}", file=sys.stderr)
PY
