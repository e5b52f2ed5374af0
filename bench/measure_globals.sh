#!/usr/bin/env bash
# The program's mutable globals: data symbols with external linkage (.bss and
# .data) that each folder's library defines, and those another folder's
# library refers to. Usage: bench/measure_globals.sh BUILD_DIR [--names]
set -euo pipefail
export LC_ALL=C
build=${1:?usage: measure_globals.sh BUILD_DIR [--names]}
names=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT

while IFS= read -r library; do
  relative=${library#"$build/src/"}
  folder=${relative%%/*}
  nm --defined-only "$library" 2>/dev/null | awk -v f="$folder" '$2 ~ /^[BD]$/ {print $3, f}' >>"$scratch/defined"
  nm --undefined-only "$library" 2>/dev/null | awk -v f="$folder" '{print $NF, f}' >>"$scratch/used"
done < <(find "$build/src" -name 'libtmr_*.a' ! -name '*test_backend*' ! -name '*terminal*')

# A symbol used by a folder other than the one that defines it.
awk 'NR == FNR {owner[$1] = $2; next} ($1 in owner) && owner[$1] != $2 {print $1, owner[$1]}' \
  "$scratch/defined" "$scratch/used" | sort -u >"$scratch/across"
echo "mutable globals: $(cut -d' ' -f1 "$scratch/defined" | sort -u | wc -l)"
echo "reached from another folder: $(cut -d' ' -f1 "$scratch/across" | sort -u | wc -l)"
if [[ $names == --names ]]; then
  cut -d' ' -f1 "$scratch/across" | sort -u | c++filt
fi
