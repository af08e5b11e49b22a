#!/bin/sh
# wine-run.sh over a stand-in for wine: a program that Wine did not start is
# started again, up to three times in all, saying so; any other failure, and
# success, is the program's own, passed on after one run with its output and
# exit status.
#   wine-run_test.sh <wine-run.sh>
set -u
runner="$1"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/wine-run-test.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
# No Wine background processes run for this prefix: each attempt makes sure
# of them through the stand-in.
export WINEPREFIX="$scratch/prefix"

# The stand-in: "cmd /c exit" starts the background processes; a program
# is not started the first $UNSTARTED times (as start.exe and Wine report
# it), then runs: it prints its arguments one by one and "own error" on
# stderr and exits with $STATUS.
cat >"$scratch/wine" <<'EOF'
#!/bin/sh
[ "$1" = cmd ] && exit 0
count=$(cat "$COUNTER" 2>/dev/null || echo 0)
echo $((count + 1)) >"$COUNTER"
if [ "$count" -lt "$UNSTARTED" ]; then
    echo "Application could not be started, or no application associated with the specified file."
    echo "ShellExecuteEx failed: Internal error."
    echo "wine: failed to start L\"Z:\\\\x.exe\"" >&2
    exit 1
fi
printf 'ran with'
printf ' [%s]' "$@"
echo
echo "own error; wine: failed to start is only quoted here" >&2
exit "$STATUS"
EOF
chmod +x "$scratch/wine"

failures=0
# check NAME UNSTARTED STATUS EXPECTED_STATUS EXPECTED_RUNS EXPECTED_REPEATS
check() {
    export COUNTER="$scratch/$1.count" UNSTARTED="$2" STATUS="$3"
    sh "$runner" "$scratch/wine" prog.exe "one arg" two >"$scratch/$1.out" 2>"$scratch/$1.err"
    status=$?
    runs=$(cat "$COUNTER")
    repeats=$(grep -c '^wine-run.sh: Wine did not start prog.exe (wine: failed to start .*): starting it again, attempt [23] of 3$' \
              "$scratch/$1.err")
    ran=$(grep -c '^ran with \[prog.exe\] \[one arg\] \[two\]$' "$scratch/$1.out")
    own=$(grep -c '^own error' "$scratch/$1.err")
    expected_ran=0
    [ "$2" -lt 3 ] && expected_ran=1
    if [ "$status" -ne "$4" ] || [ "$runs" -ne "$5" ] || [ "$repeats" -ne "$6" ] || [ "$ran" -ne "$expected_ran" ] ||
       [ "$own" -ne "$expected_ran" ]; then
        echo "$1: exit status $status (expected $4), $runs runs (expected $5), $repeats repeats said (expected $6)," \
             "program output seen $ran and $own times (expected $expected_ran)"
        sed 's/^/  stdout: /' "$scratch/$1.out"
        sed 's/^/  stderr: /' "$scratch/$1.err"
        failures=$((failures + 1))
    fi
}

check passes 0 0 0 1 0
check fails_on_its_own 0 3 3 1 0
check starts_at_the_second_attempt 1 0 0 2 1
check starts_at_the_third_attempt 2 0 0 3 2
check fails_at_the_second_attempt 1 5 5 2 1
check never_starts 3 0 1 3 2
check never_starts_in_many 9 0 1 3 2

[ "$failures" -eq 0 ] && echo "wine-run.sh: all cases passed"
exit $((failures != 0))
