#!/usr/bin/env bash
# Lists the tests that a CTest run skipped, each with the reason it gave,
# from the JUnit file that `ctest --output-junit FILE` wrote: CTest itself
# shows only "(Skipped)", and the reason only with -V.
#   GoogleTest's GTEST_SKIP() << reason   the line after "...: Skipped"
#   a script's exit 77                    its line starting "skipped:"
# Usage: scripts/list-skipped.sh JUNIT_FILE [SUITE_NAME]
set -euo pipefail
junit=$1
suite=${2:-$(basename "$(dirname "$junit")")}
if [ ! -f "$junit" ]; then
  echo "list-skipped: $junit is missing: the skipped tests of $suite cannot be listed" >&2
  exit 1
fi
awk -v suite="$suite" '
  function unescape(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
    return text
  }
  function flush() {
    if (skipped) {
      count++
      lines[count] = "  " name ": " (reason != "" ? reason : "(no reason given)")
    }
    skipped = 0; reason = ""; next_is_reason = 0
  }
  /<testcase / {
    flush()
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name); name = unescape(name)
    skipped = ($0 ~ /status="notrun"/)
    next
  }
  skipped && next_is_reason { reason = unescape($0); next_is_reason = 0; next }
  skipped && /: Skipped$/ { next_is_reason = 1; next }
  skipped && reason == "" && /^(<system-out>)?skipped: / { line = $0; sub(/^(<system-out>)?skipped: /, "", line); reason = unescape(line); next }
  /<\/testcase>/ { flush() }
  END {
    flush()
    if (count == 0) { print suite ": no test skipped"; exit }
    print suite ": " count " test" (count == 1 ? "" : "s") " skipped:"
    for (i = 1; i <= count; i++) print lines[i]
  }
' "$junit"
