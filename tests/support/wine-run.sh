#!/bin/sh
# Runs a test program under Wine for CTest: wine-run.sh <wine> <program> [arguments].
# Wine starts its background processes (services.exe, explorer.exe, ...) with
# the first program of a session, and they inherit that program's output
# pipe: CTest would then wait for the end of the output until its timeout.
# So they are started here first, with no pipe to inherit, whenever none run
# for this Wine prefix.
#
# Under load Wine now and then fails to start a program at all, and says so
# in more than one way (start.exe, which starts the x64 programs, reports
# "ShellExecuteEx failed: Internal error.", with or without "wine: failed to
# start" on stderr). So the program's own side decides: every program run
# here writes the line given in PICMETA_START_LINE on stderr before its main
# (tests/support/startline.cpp). Without that line the program never ran:
# it alone is run again, up to three times in all, saying so on stderr; a
# program that wrote it and then failed, however, failed on its own, and that
# stands. Its stderr goes through a file (not a pipe, which background
# processes could hold open) and follows its stdout, without the start line.
# Stopped by a signal that can be caught, the script still shows what the
# program wrote there; killed at CTest's timeout (SIGKILL), it cannot, and
# the file stays in TMPDIR.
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
# Letters, digits and dashes only: it is matched as a pattern below, with
# the carriage return that a Windows program's text output may end it with.
PICMETA_START_LINE="picmeta-program-started-$$"
export PICMETA_START_LINE
cr=$(printf '\r')
started() {
    grep -aqE "^$PICMETA_START_LINE$cr?\$" "$errors"
}
show_errors() {
    grep -avE "^$PICMETA_START_LINE$cr?\$" "$errors" >&2
}
trap 'rm -f "$errors"' EXIT
trap 'show_errors; exit 129' HUP
trap 'show_errors; exit 130' INT
trap 'show_errors; exit 143' TERM
attempts=3
attempt=1
while :; do
    start_background
    status=0
    "$wine" "$@" 2>"$errors" || status=$?
    show_errors
    if started; then
        exit "$status"
    fi
    if [ "$attempt" -ge "$attempts" ]; then
        printf 'wine-run.sh: Wine did not start %s in %d attempts (its last exit status %d)\n' "$1" "$attempts" "$status" >&2
        [ "$status" -ne 0 ] || status=1
        exit "$status"
    fi
    attempt=$((attempt + 1))
    printf 'wine-run.sh: Wine did not start %s (exit status %d, no start line): starting it again, attempt %d of %d\n' \
           "$1" "$status" "$attempt" "$attempts" >&2
done
