# Sourced by the test command's scripts: `timed NAME COMMAND...` runs the command and, when
# $TAVRO_TIMINGS names a file, appends the phase's name and its seconds to it; the status
# of the command is kept. scripts/timing-report.py prints what collected there.
timed() {
    local name=$1 started=$SECONDS status=0
    shift
    "$@" || status=$?
    if [ -n "${TAVRO_TIMINGS:-}" ]; then
        printf '%s\t%s\n' "$name" "$((SECONDS - started))" >>"$TAVRO_TIMINGS"
    fi
    return "$status"
}
