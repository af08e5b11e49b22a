#!/bin/sh
# Runs the tests of a test program that need file permissions to refuse
# access, as an unprivileged user, when the suite runs as root (as CI does):
# root reads files of mode 000 and searches folders without the x bit, so
# those tests skip themselves as root. Not root: exit 77 (a skip), the test
# program's own run has run them.
# Usage: run-unprivileged.sh PROGRAM GTEST_FILTER [EMULATOR...]
#   EMULATOR: the command that runs a cross build's programs, with its options.
set -eu
program=$1
filter=$2
shift 2
user=65534  # nobody

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: not running as root, so the program's own run ran these tests unprivileged"
  exit 77
fi
if ! command -v setpriv >/dev/null 2>&1; then
  echo "FAIL: running as root and setpriv (util-linux) is missing: the permission tests cannot run"
  exit 1
fi
as_user() { setpriv --reuid=$user --regid=$user --clear-groups "$@"; }
if ! as_user test -x "$program"; then
  echo "skipped: uid $user cannot reach $program (a folder above it is closed to others), so the permission tests cannot run as it here"
  exit 77
fi

# A temporary folder of the user's own, for the tests' scratch files.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/picmeta-unprivileged.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chown $user:$user "$scratch"
output=$(TMPDIR=$scratch HOME=$scratch as_user "$@" "$program" --gtest_filter="$filter" 2>&1) && status=0 || status=$?
echo "$output"
# A filter that matched nothing, or a test that still skipped, ran nothing.
if echo "$output" | grep -q '^\[  SKIPPED \]\|^\[==========\] 0 tests'; then
  echo "FAIL: as uid $user a test was skipped or none ran"
  exit 1
fi
exit $status
