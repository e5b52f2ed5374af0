#!/usr/bin/env bash
# The folders of src/ are layers linked one way: a file includes headers of
# its own folder and of the folders below it, never one above or beside it.
# Usage: layers.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: layers.sh SOURCE_DIR}/src

# Lowest first; folders of one rank (the serial link and the network
# service) stand beside each other and include neither.
declare -A rank=(
  [platform]=0 [kit]=1 [serial]=2 [net]=2
  [server]=3 [salvo]=4 [xpoint]=5 [alphas]=6 [buttons]=7 [equipment]=8
  [app]=9
)

failures=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [[ -z ${rank[$folder]+set} ]]; then
    echo "src/$folder is not in the layer order of tests/layers/layers.sh: add it there" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS=: read -r file line included; do
    target=${included%%/*}
    [[ $target == "$folder" ]] && continue
    if [[ -z ${rank[$target]+set} ]] || ((rank[$target] >= rank[$folder])); then
      echo "${file#"$src"/}:$line includes \"$included\", a layer not below src/$folder" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -rnoE '^#include "[a-z0-9_]+/[^"]+"' "$dir" | sed -E 's/:#include "/:/; s/"$//')
done

if ((failures > 0)); then
  echo "$failures include(s) against the layers" >&2
  exit 1
fi
echo "every include of src/ goes to its own layer or one below"
