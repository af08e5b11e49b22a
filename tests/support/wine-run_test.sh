#!/bin/sh
# wine-run.sh over a stand-in for wine: a program that Wine did not start, in
# each way Wine has been seen to fail, is started again, up to three times in
# all, saying so; a program that started (it wrote its start line) stands
# after one run with its output and exit status, whatever it printed, and
# its start line is not passed on.
#   wine-run_test.sh <wine-run.sh>
set -u
runner="$1"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/wine-run-test.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
# No Wine background processes run for this prefix: each attempt makes sure
# of them through the stand-in.
export WINEPREFIX="$scratch/prefix"

# The stand-in: "cmd /c exit" starts the background processes; a program
# is not started the first $UNSTARTED times, failing as $WAY says, then runs
# as startline.cpp makes a program run (its start line first on stderr, with
# the carriage return of Windows text output), prints its arguments one by
# one, and on stderr "own error" with the very messages Wine gives when it
# fails to start a program, and exits with $STATUS.
cat >"$scratch/wine" <<'EOF_WINE'
#!/bin/sh
[ "$1" = cmd ] && exit 0
count=$(cat "$COUNTER" 2>/dev/null || echo 0)
echo $((count + 1)) >"$COUNTER"
if [ "$count" -lt "$UNSTARTED" ]; then
    case "$WAY" in
    failed_to_start)
        echo "Application could not be started, or no application associated with the specified file."
        echo "ShellExecuteEx failed: Internal error."
        echo "wine: failed to start L\"Z:\\\\x.exe\"" >&2
        exit 1 ;;
    shellexecute_only)
        echo "Application could not be started, or no application associated with the specified file."
        echo "ShellExecuteEx failed: Internal error."
        exit 1 ;;
    silent_success)
        exit 0 ;;
    esac
fi
printf '%s\r\n' "$PICMETA_START_LINE" >&2
printf 'ran with'
printf ' [%s]' "$@"
echo
echo "own error; wine: failed to start L\"Z:\\\\x.exe\"" >&2
echo "ShellExecuteEx failed: Internal error." >&2
exit "$STATUS"
EOF_WINE
chmod +x "$scratch/wine"

failures=0
# check NAME WAY UNSTARTED STATUS EXPECTED_STATUS EXPECTED_RUNS
# Each run after the first is said once on stderr; the program's output is
# seen once when it started at all.
check() {
    export COUNTER="$scratch/$1.count" WAY="$2" UNSTARTED="$3" STATUS="$4"
    sh "$runner" "$scratch/wine" prog.exe "one arg" two >"$scratch/$1.out" 2>"$scratch/$1.err"
    status=$?
    runs=$(cat "$COUNTER")
    repeats=$(grep -c '^wine-run.sh: Wine did not start prog.exe (exit status [0-9]*, no start line): starting it again, attempt [23] of 3$' \
              "$scratch/$1.err")
    gave_up=$(grep -c '^wine-run.sh: Wine did not start prog.exe in 3 attempts' "$scratch/$1.err")
    ran=$(grep -c '^ran with \[prog.exe\] \[one arg\] \[two\]$' "$scratch/$1.out")
    own=$(grep -c '^own error' "$scratch/$1.err")
    start_lines=$(grep -c 'picmeta-program-started' "$scratch/$1.err")
    expected_ran=0
    expected_gave_up=1
    if [ "$3" -lt 3 ]; then
        expected_ran=1
        expected_gave_up=0
    fi
    if [ "$status" -ne "$5" ] || [ "$runs" -ne "$6" ] || [ "$repeats" -ne $(($6 - 1)) ] ||
       [ "$gave_up" -ne "$expected_gave_up" ] || [ "$ran" -ne "$expected_ran" ] || [ "$own" -ne "$expected_ran" ] ||
       [ "$start_lines" -ne 0 ]; then
        echo "$1: exit status $status (expected $5), $runs runs (expected $6), $repeats repeats said (expected $(($6 - 1))),"\
             "given up said $gave_up times (expected $expected_gave_up), program output seen $ran and $own times"\
             "(expected $expected_ran), start line passed on $start_lines times (expected 0)"
        sed 's/^/  stdout: /' "$scratch/$1.out"
        sed 's/^/  stderr: /' "$scratch/$1.err"
        failures=$((failures + 1))
    fi
}

check passes started 0 0 0 1
check fails_on_its_own started 0 3 3 1
check crashes_on_its_own started 0 134 134 1
for way in failed_to_start shellexecute_only silent_success; do
    check "${way}_then_starts" "$way" 1 0 0 2
    check "${way}_twice_then_starts" "$way" 2 0 0 3
    check "${way}_then_fails_on_its_own" "$way" 1 5 5 2
done
check never_starts failed_to_start 3 0 1 3
check never_starts_in_many failed_to_start 9 0 1 3
check never_starts_shellexecute_only shellexecute_only 3 0 1 3
check never_starts_silently silent_success 3 0 1 3

[ "$failures" -eq 0 ] && echo "wine-run.sh: all cases passed"
exit $((failures != 0))
