#!/bin/sh
# Runs a test program under Wine for CTest: wine-run.sh <wine> <program> [arguments].
# Wine starts its background processes (services.exe, explorer.exe, ...) with
# the first program of a session, and they inherit that program's output
# pipe: CTest would then wait for the end of the output until its timeout.
# So they are started here first, with no pipe to inherit, whenever none run
# for this Wine prefix.
#
# Under load Wine now and then fails to start a program at all: start.exe,
# which starts the x64 programs, reports "ShellExecuteEx failed: Internal
# error." and Wine "wine: failed to start" on stderr. The program never ran,
# so that alone is run again, up to three times in all, saying so on stderr;
# every other failure is the program's and stands. Its stderr goes through a
# file (not a pipe, which background processes could hold open) and follows
# its stdout. Stopped by a signal that can be caught, the script still shows
# what the program wrote there; killed at CTest's timeout (SIGKILL), it
# cannot, and the file stays in TMPDIR.
wine="$1"
shift

start_background() {
    running=no
    for cmdline in $(grep -alF 'system32\services.exe' /proc/[0-9]*/cmdline 2>/dev/null); do
        environ="${cmdline%/cmdline}/environ"
        if [ -n "${WINEPREFIX:-}" ]; then
            grep -qzxF "WINEPREFIX=$WINEPREFIX" "$environ" 2>/dev/null && running=yes
        else
            grep -qz '^WINEPREFIX=' "$environ" 2>/dev/null || running=yes
        fi
        [ "$running" = yes ] && break
    done
    if [ "$running" = no ]; then
        "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    fi
}

errors=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$errors"' EXIT
trap 'cat "$errors" >&2; exit 129' HUP
trap 'cat "$errors" >&2; exit 130' INT
trap 'cat "$errors" >&2; exit 143' TERM
attempts=3
attempt=1
while :; do
    start_background
    status=0
    "$wine" "$@" 2>"$errors" || status=$?
    cat "$errors" >&2
    if [ "$status" -eq 0 ] || [ "$attempt" -ge "$attempts" ] || ! grep -q '^wine: failed to start' "$errors"; then
        exit "$status"
    fi
    attempt=$((attempt + 1))
    printf 'wine-run.sh: Wine did not start %s (%s): starting it again, attempt %d of %d\n' "$1" \
           "$(grep -m1 '^wine: failed to start' "$errors")" "$attempt" "$attempts" >&2
done
