#!/bin/sh
# run-fuzz.sh <fuzzer> <seed dir> <work dir> <seconds> <dictionary>
# Fuzzes from the seeds for a bounded time. New inputs go to <work dir>/corpus,
# a failing input to <work dir>/crash-* (printed by libFuzzer).
set -e
fuzzer=$1 seeds=$2 work=$3 seconds=$4 dict=$5
rm -rf "$work/corpus"
mkdir -p "$work/corpus"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
exec "$fuzzer" -max_total_time="$seconds" -max_len=320 -timeout=10 -rss_limit_mb=2048 \
  -dict="$dict" -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$seeds"
