#!/bin/sh
# The check of what a Linux binary needs fails where it should: on a test
# program, which links the shared libstdc++, starts with the build machine's
# __libc_start_main and exports more than the five plugin functions, it must
# report each of these and exit 1.
# Usage: check-linux-symbols_test.sh CHECK_SCRIPT OBJDUMP PROGRAM
set -u
check=$1
objdump=$2
program=$3

output=$(bash "$check" --objdump "$objdump" --glibc 2.28 --plugin "$program" 2>&1)
status=$?
echo "$output"
failures=0
[ $status -eq 1 ] || { echo "FAIL: exit status $status, not 1"; failures=$((failures + 1)); }
for expected in "needs libstdc++" "imports from the C++ runtime: " "needs a C library newer than 2.28" \
                "__libc_start_main@GLIBC_2.34" "exports differ from the five content plugin functions"; do
  case "$output" in
    *"$expected"*) ;;
    *) echo "FAIL: the check did not say \"$expected\""; failures=$((failures + 1)) ;;
  esac
done
[ $failures -eq 0 ] || exit 1
echo "the check reported all it should of $program"
