# Sourced by the scripts that configure the native build (build.sh, run.sh and the
# benchmark) after setting $root: `configure_native BUILD_DIR [CMAKE ARGS...]` configures it
# the one way they share, so that none of them undoes another's configuration. clang, as for
# the Windows build: one compiler and one set of warnings for both, and the cheaper build
# (docs/development.md).
source "$root/scripts/compiler-cache.sh"
configure_native() {
    local build=$1
    shift
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++-14 "${compiler_cache[@]}" "$@" >/dev/null
}
