#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer on everything), prepares their seed corpora and
# runs each target for a bounded time. Fails when a target finds anything:
# a crash, a sanitizer report, a broken invariant, a timeout (2 s) or an
# input over the memory limit (256 MiB); the input is left in the target's
# artifacts folder for inspection (reproduce it by running the target on it).
#   bash scripts/run-fuzz.sh [seconds-per-target]      default 60
# Environment:
#   PICMETA_FUZZ_JOBS  parallel fuzzing processes per target (default 1, at
#                      most the number of cores); the targets run one after
#                      the other
#   PICMETA_FUZZ_TARGETS  the targets to run (default "fuzz_analysis fuzz_requests")
#   PICMETA_FUZZ_WORK  scratch folder (default build/fuzz/run); the corpora
#                      grown there are kept, so later runs go on from them
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/parallelism.sh

seconds=${1:-60}
jobs=${PICMETA_FUZZ_JOBS:-1}
# Never more fuzzing processes than cores: processes sharing a core would each
# run slower, and an input's time would creep toward the per-input timeout.
cores=$(nproc)
if [ "$jobs" -gt "$cores" ]; then
  echo "run-fuzz: $jobs processes asked for, $cores cores here: running $cores"
  jobs=$cores
fi
work=$(realpath -m "${PICMETA_FUZZ_WORK:-build/fuzz/run}")
dict=$PWD/fuzz/tiff.dict
bin=$PWD/build/fuzz/fuzz

bash scripts/setup-deps.sh --fuzz
cmake --workflow --preset fuzz

# Seeds: crafted shapes, the bundled samples, the inputs that once failed,
# and the real sample corpus beside the checkout when it is there. They are
# copied into the scratch folder, never into the tree.
seeds=$work/seeds
rm -rf "$seeds"
mkdir -p "$seeds"
"$bin/fuzz_seedgen" "$seeds"
cp samples/* "$seeds/"
# Regression inputs over 16 KiB are left out: they are the slow shapes (tens
# of thousands of SubIFDs), which would take most of a short run's time; the
# test suite runs them all.
for file in fuzz/regressions/*/*; do
  if [ -f "$file" ] && [ "$(stat -c %s "$file")" -le 16384 ]; then
    cp "$file" "$seeds/regression-$(basename "$file")"
  fi
done
corpus=../shared/corpus
if [ -d "$corpus" ]; then
  for file in "$corpus"/*; do
    case "$(basename "$file")" in README.md | SOURCES.tsv | manifest.tsv) continue ;; esac
    cp "$file" "$seeds/corpus-$(basename "$file")"
  done
else
  echo "run-fuzz: $corpus not found; seeding from the project's own files only"
fi
echo "run-fuzz: $(ls "$seeds" | wc -l) seed files"

# Inputs up to 256 KiB: every file of the sample corpus but one fits whole,
# and of a larger raw only the start matters (the header and directories,
# all the analysis reads, usually sit there). Instrumented, the costliest
# shapes (hundreds of thousands of SubIFDs or directories) take about 2 µs
# a byte, so larger inputs would reach the 2 s timeout on instrumentation
# alone; the plugin itself reads such a file of 1 MiB in 0.14 s.
options=(-timeout=2 -rss_limit_mb=256 -max_total_time="$seconds" -dict="$dict" -max_len=262144
         -print_final_stats=1)

failed=0
for target in ${PICMETA_FUZZ_TARGETS:-fuzz_analysis fuzz_requests}; do
  grown=$work/corpus/$target
  artifacts=$work/artifacts/$target
  logs=$work/logs/$target
  # What an earlier run found is cleared: it should be in fuzz/regressions by now.
  rm -rf "$logs" "$artifacts"
  mkdir -p "$grown" "$artifacts" "$logs"
  echo "run-fuzz: $target for ${seconds}s with $jobs process(es)"
  status=0
  if [ "$jobs" -le 1 ]; then
    (cd "$logs" && "$bin/$target" "${options[@]}" -artifact_prefix="$artifacts/" "$grown" "$seeds" \
      > "$logs/fuzz-0.log" 2>&1) || status=$?
  else
    # Each job writes fuzz-N.log into the current folder; they share the
    # grown corpus.
    (cd "$logs" && "$bin/$target" "${options[@]}" -artifact_prefix="$artifacts/" -jobs="$jobs" \
      -workers="$jobs" "$grown" "$seeds" > "$logs/parent.log" 2>&1) || status=$?
  fi

  executions=0 rss=0 slowest=0
  for log in "$logs"/fuzz-*.log; do
    [ -f "$log" ] || continue
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    r=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
    s=$(sed -n "s/^$target: slowest input \([0-9.]*\) ms.*/\1/p" "$log" | tail -1)
    executions=$((executions + ${n:-0}))
    [ "${r:-0}" -gt "$rss" ] && rss=$r
    [ -n "$s" ] && slowest=$(awk -v a="$slowest" -v b="$s" 'BEGIN { print (b > a) ? b : a }')
  done
  echo "run-fuzz: $target: $executions executions, peak RSS ${rss} MiB, slowest input ${slowest} ms," \
       "corpus $(ls "$grown" | wc -l) files"

  found=$(find "$artifacts" -type f | sort)
  if [ "$status" -ne 0 ] || [ -n "$found" ] || grep -qs "^SUMMARY: \|^==[0-9]*==ERROR" "$logs"/*.log; then
    failed=1
    echo "run-fuzz: $target FOUND A PROBLEM (exit status $status); logs in $logs"
    grep -hs -m3 "^$target: \|^SUMMARY: \|^==[0-9]*==ERROR" "$logs"/*.log || true
    for file in $found; do echo "run-fuzz:   input: $file"; done
  fi
done

# The grown corpora, replayed through the analysis over the library's reader
# and over the plain reader that the tests keep as its oracle: both must give
# the same record. Too slow
# to fuzz with for long (the plain walk clears a large set per chain), quick
# enough to replay.
artifacts=$work/artifacts/fuzz_oracle
rm -rf "$artifacts"
mkdir -p "$artifacts"
replay=()
for dir in "$work"/corpus/*/; do [ -d "$dir" ] && replay+=("$dir"); done
echo "run-fuzz: replaying the grown corpora and the seeds through fuzz_oracle"
if ! (cd "$artifacts" && "$bin/fuzz_oracle" -runs=0 -timeout=10 -rss_limit_mb=256 -max_len=262144 \
        -artifact_prefix="$artifacts/" "${replay[@]}" "$seeds" > "$work/logs/fuzz_oracle.log" 2>&1); then
  failed=1
  echo "run-fuzz: fuzz_oracle FOUND A DIFFERENCE; log in $work/logs/fuzz_oracle.log"
  grep -h -m3 "^fuzz_oracle: \|^  analysis: \|^  plain: \|^SUMMARY: " "$work/logs/fuzz_oracle.log" || true
  for file in $(find "$artifacts" -type f); do echo "run-fuzz:   input: $file"; done
fi

if [ "$failed" -ne 0 ]; then
  echo "run-fuzz: FAILED"
  exit 1
fi
echo "run-fuzz: no findings"
