#!/usr/bin/env bash
# Keeps the layering true: a file under src/<subsystem>/ includes headers of
# its own folder and of layers below it only, never of its peers or of the
# layers above (so nothing below the front end reaches into uci/).
#
#   app -> uci -> (threads, datagen) -> search -> (eval, nnue, tt, tablebase, book) -> io -> board -> platform
#
# A new folder under src/ needs its place in the list below.
set -u
src=${1:?usage: layering.sh SRC_DIR}

declare -A rank=(
  [platform]=0 [board]=1 [io]=2
  [eval]=3 [nnue]=3 [tt]=3 [tablebase]=3 [book]=3
  [search]=4 [threads]=5 [datagen]=5 [uci]=6 [app]=7
)
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]+"([a-z0-9_]+)/'

status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  own=${rank[$layer]:-}
  if [ -z "$own" ]; then
    echo "src/$layer: not in the layer list of tests/layering.sh"
    status=1
    continue
  fi
  while IFS=: read -r file line text; do
    [[ $text =~ $pattern ]] || continue
    used=${BASH_REMATCH[1]}
    [ "$used" = "$layer" ] && continue
    if [ -z "${rank[$used]:-}" ] || [ "${rank[$used]}" -ge "$own" ]; then
      echo "src/${file#"$src"/}:$line: $layer must not include $used/"
      status=1
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' "$pattern" "$dir")
done
exit $status
