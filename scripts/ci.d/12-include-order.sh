#!/usr/bin/env bash
# The engine's includes flow one way:
#   interface -> process -> analysis, apply, layers, repeat -> curves -> tables -> platform, common
# A file may include its own folder and the folders of lower tiers. Within a
# tier one folder may use another (the extreme-pixel screen in analysis runs
# apply's vector kernels), but no two folders may include each other. Any
# include against the order fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
declare -A tier=([interface]=0 [process]=1 [analysis]=2 [apply]=2 [layers]=2 [repeat]=2
                 [curves]=3 [tables]=4 [platform]=5 [common]=5)
declare -A sideways=()  # "from to" -> the first include between two folders of one tier
order="the order is interface -> process -> analysis/apply/layers/repeat -> curves -> tables -> platform/common"
failed=0
checked=0
while IFS= read -r file; do
  from=${file#src/}
  from=${from%%/*}
  [ -n "${tier[$from]+x}" ] || { echo "$file: folder $from has no place in the include order" >&2; failed=1; continue; }
  while IFS=: read -r line target; do
    to=${target%%/*}
    checked=$((checked + 1))
    [ "$to" = "$from" ] && continue
    if [ -z "${tier[$to]+x}" ]; then
      echo "$file:$line: includes $target, outside the engine's folders" >&2
      failed=1
    elif [ "${tier[$to]}" -lt "${tier[$from]}" ]; then
      echo "$file:$line: $from may not include $target ($order)" >&2
      failed=1
    elif [ "${tier[$to]}" -eq "${tier[$from]}" ] && [ -z "${sideways["$from $to"]+x}" ]; then
      sideways["$from $to"]="$file:$line"
    fi
  done < <(grep -n '^#include "[a-z]*/' "$file" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/' || true)
done < <(git ls-files 'src/*.cpp' 'src/*.h')
for pair in "${!sideways[@]}"; do
  read -r from to <<<"$pair"
  if [ -n "${sideways["$to $from"]+x}" ] && [[ "$from" < "$to" ]]; then
    echo "$from and $to include each other: ${sideways[$pair]} and ${sideways["$to $from"]}" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "include order: $checked engine includes follow it"
