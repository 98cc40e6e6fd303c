#!/usr/bin/env bash
# Builds the libraries of the Windows program from Debian's own source packages with the
# program's clang for MinGW-w64 (cmake/toolchains/): libdeflate, OpenSSL, libcurl on
# OpenSSL, and qtbase (Core, Gui, Widgets, Test and the windows platform plugin). This is
# the driver: the source packages, the cache, its lock and the timing; each library's
# recipe and its patches are in scripts/win-libs/. Each library goes into its own folder
# of a cache outside the source tree, keyed by the source versions on offer, its recipe
# and patches and the compilers; a folder is used only when its build completed (a stamp
# written last), a half-built one is removed and built again.
#
# Each library is built for what it does here: only the parts the program and its tests
# use, the window toolkit optimised for size, TLS and compression at full optimisation.
#
# Progress goes to standard error; standard output gets one line: the library folders,
# ';'-separated, for CMAKE_PREFIX_PATH. With $TAVRO_TIMINGS set, each library built
# appends its name, its seconds and its user and system CPU seconds to that file
# (scripts/timing.sh).
#
# Usage: scripts/build-win-libs.sh        (cache: $TAVRO_WIN_LIBS_CACHE or
#                                          ~/.cache/tavro-capture/win-libs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
recipes=$root/scripts/win-libs
toolchain=$root/cmake/toolchains/win-libs.cmake
compiler=$root/cmake/toolchains/mingw-clang.cmake
cache=${TAVRO_WIN_LIBS_CACHE:-$HOME/.cache/tavro-capture/win-libs}
jobs=${TAVRO_WIN_LIBS_JOBS:-$(nproc)}
mingw=x86_64-w64-mingw32

say() { echo "win-libs: $*" >&2; }

# The compiler of cmake/toolchains/mingw-clang.cmake, for the libraries built by their
# own makefiles (C only).
make_cc=(clang-14 --target=$mingw --sysroot=/usr/$mingw -pthread -femulated-tls)
make_ldflags=(-fuse-ld=lld -L/usr/lib/gcc/$mingw/12-posix -pthread)

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

# Source packages come from the machine's own Debian mirrors: a second sources file names
# them for deb-src, the machine's own file is left as it is.
ensure_source_index() {
    if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version:'; then
        return
    fi
    local list=/etc/apt/sources.list.d/tavro-deb-src
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo[@]}" tee "$list.sources" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list |
            "${sudo[@]}" tee "$list.list" >/dev/null
    else
        say "no Debian sources list found to derive deb-src entries from"
        exit 1
    fi
    say "reading the source package index (apt-get update)"
    "${sudo[@]}" apt-get update -q >/dev/null
    if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version:'; then
        say "the source package index holds no qt6-base"
        exit 1
    fi
}

# All versions of a source package on offer, newest first.
source_versions() {
    apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -u -V -r
}

# Unpacks the newest version of a source package that can be downloaded (some listed
# versions are missing from the mirror) into $2; prints the version.
fetch_source() {
    local package=$1 dest=$2 version
    local downloads=$cache/downloads/$package
    mkdir -p "$downloads"
    for version in $(source_versions "$package"); do
        local dsc
        dsc=$(ls "$downloads"/*_"${version#*:}".dsc 2>/dev/null | head -n1 || true)
        if [ -z "$dsc" ]; then
            if ! (cd "$downloads" && apt-get source -q --download-only "$package=$version" \
                    >/dev/null 2>&1); then
                say "$package $version cannot be downloaded; trying an older version"
                continue
            fi
            dsc=$(ls "$downloads"/*_"${version#*:}".dsc | head -n1)
        fi
        rm -rf "$dest"
        dpkg-source --no-check -x "$dsc" "$dest" >/dev/null
        echo "$version"
        return
    done
    say "no version of the source package $package could be downloaded"
    exit 1
}

# Prints ninja's step counter now and then, so a long build shows where it is.
show_steps() {
    local name=$1 log=$2
    tee -a "$log" | awk -v name="$name" '
        /^\[[0-9]+\/[0-9]+\]/ {
            split(substr($1, 2, length($1) - 2), s, "/")
            if (s[1] % 50 == 0 || s[1] == s[2])
                printf "win-libs: %s: step %d of %d\n", name, s[1], s[2] > "/dev/stderr"
        }'
}

# One recipe per library, scripts/win-libs/NAME.sh, defining recipe_NAME SRC PREFIX WORK;
# its changes to the library's source are the patch files in scripts/win-libs/NAME/.
for recipe in "$recipes"/*.sh; do
    source "$recipe"
done

apply_patches() {
    local name=$1 src=$2 patch
    for patch in "$recipes/$name"/*.patch; do
        patch -d "$src" -p1 --forward --batch --quiet <"$patch"
    done
}

# A subshell of its own, so that any failing step ends the recipe (errexit holds there
# only outside an `||`).
run_recipe() (
    set -e
    "recipe_$1" "${@:2}"
)

# Builds one library unless its cache folder is complete; sets ${name}_prefix.
# The key: the versions on offer, the recipe and the files beside it (patches), the
# toolchain and compiler files, the makefiles' compiler and the keys of the libraries it
# builds on.
component() {
    local name=$1 package=$2 depends_key=${3:-}
    local key
    key=$( {
        source_versions "$package"
        cat "$recipes/$name.sh"
        if [ -d "$recipes/$name" ]; then
            find "$recipes/$name" -type f | LC_ALL=C sort | xargs cat
        fi
        cat "$toolchain" "$compiler"
        echo "${make_cc[*]} ${make_ldflags[*]}"
        echo "$depends_key"
    } | sha256sum | cut -c1-16)
    local prefix=$cache/$name-$key
    printf -v "${name}_prefix" '%s' "$prefix"
    printf -v "${name}_key" '%s' "$key"
    if [ -f "$prefix/.complete" ]; then
        say "$name: cached ($(cat "$prefix/.complete"))"
        return
    fi
    # An interrupted build of the same key goes on where it stopped (its build tools
    # rebuild whatever is not up to date); anything else half-built goes.
    local work=$cache/$name-$key.work
    local other
    for other in "$cache/$name-"*.work; do
        [ "$other" = "$work" ] || rm -rf "$other"
    done
    rm -rf "$prefix"
    mkdir -p "$work"
    local version
    if [ -f "$work/source-version" ]; then
        version=$(cat "$work/source-version")
        say "$name: resuming the interrupted build of $package $version"
    else
        say "$name: fetching the source package $package"
        version=$(fetch_source "$package" "$work/src")
        echo "$version" >"$work/source-version"
    fi
    say "$name: building $package $version (log: $work/build.log)"
    local started=$SECONDS
    # The shell's `time` reports the CPU the recipe took, the compilers' included; its line
    # goes to the file while the recipe keeps standard error. (Timing a subshell directly
    # sent the line to standard error instead: the recipe runs in a function.)
    local TIMEFORMAT='%U %S' status cpu
    set +e
    { time run_recipe "$name" "$work/src" "$prefix" "$work" 2>&3; } 3>&2 2>"$work/cpu"
    status=$?
    set -e
    cpu=$(tail -n 1 "$work/cpu" | tr ' ' '\t')
    if [ "$status" -ne 0 ]; then
        say "$name: the build failed; the end of its log:"
        tail -n 40 "$work/build.log" >&2
        rm -rf "$prefix"
        exit 1
    fi
    echo "$package $version" >"$prefix/.complete"
    rm -rf "$work"
    say "$name: done in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
    if [ -n "${TAVRO_TIMINGS:-}" ]; then
        printf 'Windows library %s\t%s\t%s\n' "$name" "$((SECONDS - started))" \
            "$cpu" >>"$TAVRO_TIMINGS"
    fi
}

# On a new machine this may be the first script run: the compilers and tools come first.
"$root/scripts/install-deps.sh" >&2

mkdir -p "$cache"
exec 9>"$cache/.lock"
if ! flock -n 9; then
    say "another build of the Windows libraries is running; waiting for it"
    flock 9
fi

ensure_source_index
component libdeflate libdeflate
component openssl openssl
component curl curl "$openssl_key"
component qtbase qt6-base

echo "$qtbase_prefix;$curl_prefix;$openssl_prefix;$libdeflate_prefix"
