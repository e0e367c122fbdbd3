#!/usr/bin/env bash
# Runs every fuzz target of a build from its seed corpus with its
# dictionary, and fails on the first input that breaks one.
#
#   fuzz/run.sh BUILD_DIR time SECONDS   each target for SECONDS seconds
#   fuzz/run.sh BUILD_DIR runs COUNT     each target for COUNT executions
#
# BUILD_DIR is configured with CXX=clang++-14 and -DLIRRA_FUZZ=ON. New
# inputs go to a temporary folder, never into the committed corpus; a
# failing input is kept in the working directory as crash-*.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$1
mode=$2
amount=$3
case $mode in
  time) limit=(-max_total_time="$amount") ;;
  runs) limit=(-runs="$amount") ;;
  *)
    echo "usage: $0 BUILD_DIR time|runs N" >&2
    exit 2
    ;;
esac

status=0
for target in "$here"/*_fuzz.cpp; do
  name=$(basename "$target" _fuzz.cpp)
  work=$(mktemp -d)
  log=$(mktemp)
  start=$SECONDS
  # Standard error carries the simulator's own warnings (unknown DBG names,
  # for one); libFuzzer keeps its reports on a copy of it.
  if "$build/fuzz/${name}_fuzz" "${limit[@]}" -close_fd_mask=2 -print_final_stats=1 \
    -dict="$here/$name.dict" "$work" "$here/corpus/$name" >"$log" 2>&1; then
    runs=$(awk '/^stat::number_of_executed_units/ {print $2}' "$log")
    echo "$name: $runs executions in $((SECONDS - start)) s, none failing"
  else
    echo "$name: FAILED"
    tail -n 40 "$log"
    status=1
  fi
  rm -rf "$work" "$log"
done
exit $status
