#!/usr/bin/env bash
# Fails when a file under engine/ includes a layer that comes after its own:
# each layer may include only itself and the layers listed before it.
# usage: scripts/check_layers.sh [ENGINE_DIR]
set -euo pipefail
engine="${1:-$(cd "$(dirname "$0")/.." && pwd)/engine}"
layers=(core evaluate model sem/framework sem/models sem/sampler results manifest app)

status=0
for i in "${!layers[@]}"; do
  later=("${layers[@]:i+1}")
  [[ -d "$engine/${layers[$i]}" && ${#later[@]} -gt 0 ]] || continue
  pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($(IFS='|'; echo "${later[*]}"))/"
  if grep -rEn --include='*.[ch]pp' --include='*.h' "$pattern" "$engine/${layers[$i]}"; then
    echo "${layers[$i]} includes a later layer (order: ${layers[*]})"
    status=1
  fi
done

# Sources outside every layer would escape the check.
outside=$(find "$engine" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) |
  grep -Ev "^$engine/($(IFS='|'; echo "${layers[*]}"))/" || true)
if [[ -n "$outside" ]]; then
  echo "$outside"
  echo "sources outside the layers (${layers[*]})"
  status=1
fi

if (( status == 0 )); then echo "Layer order kept: ${layers[*]}"; fi
exit "$status"
