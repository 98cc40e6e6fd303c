# Sourced by the test command's scripts: `timed NAME COMMAND...` runs the command and, when
# $TAVRO_TIMINGS names a file, appends the phase's name, its seconds, and the user and
# system CPU seconds it and everything it waited for took (tab-separated); the status of
# the command is kept. scripts/timing-report.py prints what collected there.
timed() {
    local name=$1 started=$SECONDS status=0 clock
    shift
    if [ -z "${TAVRO_TIMINGS:-}" ]; then
        "$@" || status=$?
        return "$status"
    fi
    clock=$(mktemp)
    # The shell's own `time` reports the CPU of the command's whole tree; its line goes to
    # the file while the command keeps the caller's standard error.
    local TIMEFORMAT='%U %S'
    { time "$@" 2>&3 || status=$?; } 3>&2 2>"$clock"
    local cpu
    cpu=$(tail -n 1 "$clock" | tr ' ' '\t')
    rm -f "$clock"
    printf '%s\t%s\t%s\n' "$name" "$((SECONDS - started))" "$cpu" >>"$TAVRO_TIMINGS"
    return "$status"
}
