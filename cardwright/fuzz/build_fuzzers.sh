# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by regression.sh and campaign.sh: builds the fuzz targets with clang into $build, and
# lists them in $targets.
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
"$top/scripts/install-deps.sh" >/dev/null
werror=()
[ -z "${CARDWRIGHT_WERROR:-}" ] || werror=(-DCARDWRIGHT_WERROR="$CARDWRIGHT_WERROR")
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCARDWRIGHT_FUZZ=ON -DCARDWRIGHT_BENCHMARKS=OFF \
  "${werror[@]}" >/dev/null
cmake --build "$build" --target cardwright_fuzzers --parallel "$(nproc)"
targets=()
for program in "$build"/fuzz/*_fuzz; do
  name=$(basename "$program")
  targets+=("${name%_fuzz}")
done
