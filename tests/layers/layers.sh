#!/usr/bin/env bash
# The folders of src/ are layers linked one way: a file includes headers of
# its own folder and of the folders below it, never one above or beside it.
# Usage: layers.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: layers.sh SOURCE_DIR}/src

# Lowest first: the platform, the model of the frame, then the serial
# link, the network service and the screens' toolkit, then the features,
# then the program. Folders of one rank stand beside each other and include
# none of the others: the features meet through the model's events. With no
# include across a rank or upwards, no two files of different folders can
# include each other in a cycle.
declare -A rank=(
  [platform]=0 [model]=1 [serial]=2 [net]=2 [ui]=2
  [server]=3 [salvo]=3 [xpoint]=3 [alphas]=3 [buttons]=3 [equipment]=3
  [app]=4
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
    # A folder's own headers: its *_internal.h, and the receive pump's state
    # (handlers get the frame they handle).
    if [[ $included == */*_internal.h || $included == serial/receive_state.h ]]; then
      echo "${file#"$src"/}:$line includes \"$included\", a header private to src/$target" >&2
      failures=$((failures + 1))
    elif [[ -z ${rank[$target]+set} ]] || ((rank[$target] >= rank[$folder])); then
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
