#!/usr/bin/env bash
# The engine's includes flow one way:
#   interface -> process -> analysis, apply, layers, repeat -> curves -> tables -> platform, common
# A file may include its own folder and any folder of a lower tier; folders
# of one tier do not include each other. Any include against the order
# fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
declare -A tier=([interface]=0 [process]=1 [analysis]=2 [apply]=2 [layers]=2 [repeat]=2
                 [curves]=3 [tables]=4 [platform]=5 [common]=5)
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
    elif [ "${tier[$to]}" -le "${tier[$from]}" ]; then
      echo "$file:$line: $from may not include $target (the order is interface -> process -> analysis/apply/layers/repeat -> curves -> tables -> platform/common)" >&2
      failed=1
    fi
  done < <(grep -n '^#include "[a-z]*/' "$file" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/' || true)
done < <(git ls-files 'src/*.cpp' 'src/*.h')
[ "$failed" -eq 0 ] || exit 1
echo "include order: $checked engine includes follow it"
