#!/usr/bin/env bash
# Fails when a file under engine/ includes a layer that comes after its own:
# each layer may include only itself and the layers listed before it. Inside
# sem/models the same holds for the model families (below).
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

# The model families of sem/models: a file in <family>/ includes its own
# family, core/ and only the families it wraps; core/ includes no family; the
# files at the top of sem/models read across families and no family includes
# them.
families=(core normal factor ordinal yjt logit covariate block latent)
declare -A wraps=(
  [factor]="normal"      # FactorScale, FactorWeighted: the factor core over NormalScale, NormalWeighted
  [ordinal]="normal"     # OrdinalScale: the ordinal core over NormalScale
  [yjt]="normal factor"  # the transformation of Normal, NormalScale, Factor, FactorScale
)
models="$engine/sem/models"
if [[ -d "$models" ]]; then
  for dir in "$models"/*/; do
    family=$(basename "$dir")
    if [[ " ${families[*]} " != *" $family "* ]]; then
      echo "sem/models/$family is not a model family (families: ${families[*]})"
      status=1
      continue
    fi
    allowed="$family"
    [[ "$family" == core ]] || allowed+=" core"
    [[ -z "${wraps[$family]:-}" ]] || allowed+=" ${wraps[$family]}"
    include="#[[:space:]]*include[[:space:]]*\"sem/models/"
    if grep -rEn --include='*.[ch]pp' --include='*.h' "^[[:space:]]*$include" "$dir" |
        grep -Ev "$include($(echo $allowed | tr ' ' '|'))/"; then
      echo "sem/models/$family includes a family outside its own, core and the ones it wraps ($allowed)"
      status=1
    fi
  done
  # The tests of the models keep the same folders.
  tests="$(dirname "$engine")/tests/sem/models"
  if [[ -d "$tests" ]]; then
    for dir in "$tests"/*/; do
      family=$(basename "$dir")
      if [[ " ${families[*]} " != *" $family "* ]]; then
        echo "tests/sem/models/$family is not a model family (families: ${families[*]})"
        status=1
      fi
    done
  fi
fi

if (( status == 0 )); then echo "Layer order kept: ${layers[*]}; model families kept: ${families[*]}"; fi
exit "$status"
