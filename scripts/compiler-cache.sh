# Sourced by the build scripts after setting $root: the CMake arguments that put ccache in
# front of the compilers, with its cache beside the Windows library cache, so that a clean
# clone does not compile unchanged sources again. Paths under the source tree are hashed
# relative to it, so that every clone's build finds the same entries; a source whose
# compile differs in any other way (a define naming the clone's path) is compiled anew.
# The settings travel in the launcher itself, so a later `cmake --build` uses them too.
compiler_cache=()
if command -v ccache >/dev/null 2>&1; then
    compiler_cache_launcher="/usr/bin/env;CCACHE_DIR=${TAVRO_COMPILER_CACHE:-$HOME/.cache/tavro-capture/ccache}"
    compiler_cache_launcher+=";CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=true;CCACHE_MAXSIZE=5G;ccache"
    compiler_cache=(
        "-DCMAKE_C_COMPILER_LAUNCHER=$compiler_cache_launcher"
        "-DCMAKE_CXX_COMPILER_LAUNCHER=$compiler_cache_launcher"
    )
fi
