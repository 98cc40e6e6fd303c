# Sourced by the scripts that configure the native build (build.sh, run.sh and the
# benchmark) after setting $root: `configure_native BUILD_DIR [CMAKE ARGS...]` configures it
# the one way they share, so that none of them undoes another's configuration. clang, as for
# the Windows build: against GCC it compiled everything with 29 % less CPU time (140 s
# against 196, the tests' own code unoptimised in both), with the same warnings clean.
source "$root/scripts/compiler-cache.sh"
configure_native() {
    local build=$1
    shift
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++-14 "${compiler_cache[@]}" "$@" >/dev/null
}
