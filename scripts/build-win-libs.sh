#!/usr/bin/env bash
# Builds the libraries of the Windows program from Debian's own source packages with the
# program's clang for MinGW-w64 (cmake/mingw-clang.cmake): libdeflate, OpenSSL, libcurl on
# OpenSSL, and qtbase (Core, Gui, Widgets, Test and the windows platform plugin). Each
# library goes into its own folder of a cache outside the source tree, keyed by the source
# versions on offer, its recipe below and the compilers; a folder is used only when its
# build completed (a stamp written last), a half-built one is removed and built again.
#
# Each library is built for what it does here: only the parts the program and its tests
# use, the window toolkit optimised for size (its speed does not matter to the program and
# that takes a third off its heaviest compiles), TLS and compression at full optimisation.
#
# The first build takes about 10 minutes of CPU time on a current machine, qtbase 7 of
# them; later runs reuse the cache in a second. Progress goes to standard error; standard
# output gets one line: the library folders, ';'-separated, for CMAKE_PREFIX_PATH. With $TAVRO_TIMINGS set, each
# library built appends its name, its seconds and its user and system CPU seconds to that
# file (scripts/timing.sh).
#
# Usage: scripts/build-win-libs.sh        (cache: $TAVRO_WIN_LIBS_CACHE or
#                                          ~/.cache/tavro-capture/win-libs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/scripts/win-libs/toolchain.cmake
compiler=$root/cmake/mingw-clang.cmake
cache=${TAVRO_WIN_LIBS_CACHE:-$HOME/.cache/tavro-capture/win-libs}
jobs=${TAVRO_WIN_LIBS_JOBS:-$(nproc)}
mingw=x86_64-w64-mingw32

say() { echo "win-libs: $*" >&2; }

# The compiler of cmake/mingw-clang.cmake, for the libraries built by their own makefiles
# (C only).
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

recipe_libdeflate() {
    local src=$1 prefix=$2 work=$3
    # Version 1.14 has no CMake files; its Makefile names the static library as MSVC does.
    make -C "$src" -j"$jobs" CC="${make_cc[*]}" AR="$mingw-ar" \
        CFLAGS="-O2" libdeflatestatic.lib >"$work/build.log" 2>&1
    mkdir -p "$prefix/lib" "$prefix/include" "$prefix/lib/pkgconfig"
    cp "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
    cp "$src/libdeflate.h" "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<'PC'
prefix=${pcfiledir}/../..
libdir=${prefix}/lib
includedir=${prefix}/include

Name: libdeflate
Description: Fast implementation of DEFLATE, zlib, and gzip
Version: 1.14
Libs: -L${libdir} -ldeflate
Cflags: -I${includedir}
PC
}

recipe_openssl() {
    local src=$1 prefix=$2 work=$3
    # libcurl's TLS client alone: TLS 1.2 and 1.3 with the ciphers servers offer today,
    # certificate verification and OCSP; no engines, legacy provider, DTLS, CMS, CMP, time
    # stamps, SRP, certificate transparency, DSA, the console prompt, or the national,
    # retired and unused ciphers and digests. Only the DLLs and their import libraries: the
    # static libraries (an empty LIBS) would compile libcrypto a second time.
    (
        cd "$src"
        ./Configure mingw64 CC="${make_cc[*]}" LDFLAGS="${make_ldflags[*]}" \
            AR="$mingw-ar" RANLIB="$mingw-ranlib" RC="$mingw-windres" shared no-tests \
            no-legacy no-engine no-comp no-ts no-srp no-cms no-cmp no-rfc3779 \
            no-ssl3 no-tls1 no-tls1_1 no-dtls no-srtp no-nextprotoneg no-weak-ssl-ciphers \
            no-idea no-mdc2 no-rc4 no-rc5 no-bf no-cast no-camellia no-aria no-seed \
            no-sm2 no-sm3 no-sm4 no-gost no-whirlpool no-siphash no-ec2m no-scrypt \
            no-ct no-dsa no-des no-ocb no-siv no-md4 no-rmd160 no-blake2 no-ui-console \
            --prefix="$prefix" --libdir=lib
        make -j"$jobs" build_libs LIBS=
        make install_dev LIBS= INSTALL_LIBS=
    ) >"$work/build.log" 2>&1
}

recipe_curl() {
    local src=$1 prefix=$2 work=$3
    # Windows' own TLS (Schannel) did not verify peers under Wine; OpenSSL with the
    # system's certificate store (CURLSSLOPT_NATIVE_CA) does, on Windows and Wine alike.
    # HTTP and HTTPS alone, with MIME posts and proxies from the environment as before;
    # no cookies, authentication schemes or other protocols, which the client never uses.
    # Its sources start with curl_setup.h, whose Windows headers were most of the time of
    # each compile (all of it for the protocols left out): it is their precompiled header.
    echo 'target_precompile_headers(libcurl PRIVATE curl_setup.h)' >>"$src/lib/CMakeLists.txt"
    TAVRO_WIN_LIBS_ROOTS=$openssl_prefix cmake -S "$src" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF \
        -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
        -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DOPENSSL_ROOT_DIR="$openssl_prefix" \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
        -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_ZLIB=OFF \
        -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON \
        -DHTTP_ONLY=ON -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_ALTSVC=ON \
        -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_DOH=ON \
        -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_CRYPTO_AUTH=ON -DENABLE_UNIX_SOCKETS=OFF \
        >"$work/build.log" 2>&1
    cmake --build "$work/build" -j"$jobs" 2>&1 | show_steps curl "$work/build.log"
    cmake --install "$work/build" >>"$work/build.log" 2>&1
}

recipe_qtbase() {
    local src=$1 prefix=$2 work=$3
    # Debian removes the tablet API headers from its qtbase source; Wine's own copies
    # serve once given the few Wine macros they use.
    mkdir -p "$src/src/3rdparty/wintab"
    local header
    for header in wintab.h pktdef.h; do
        {
            echo '#include <windows.h>'
            echo '#ifndef WINELIB_NAME_AW'
            echo '#ifdef UNICODE'
            echo '#define WINELIB_NAME_AW(func) func##W'
            echo '#else'
            echo '#define WINELIB_NAME_AW(func) func##A'
            echo '#endif'
            echo '#endif'
            echo '#ifndef DECL_WINELIB_TYPE_AW'
            echo '#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;'
            echo '#endif'
            echo '#ifndef API'
            echo '#define API WINAPI'
            echo '#endif'
            cat "/usr/include/wine/wine/windows/$header"
        } >"$src/src/3rdparty/wintab/$header"
    done
    # Qt 6.4.2 keeps the removed QToolBar and QMenuBar overloads whether or not those
    # widgets are built, and then does not compile without them: each set is guarded by
    # its widget, as Qt guards such code elsewhere.
    perl -0pi -e 's/(#include "qtoolbar.h"\n.*?)\n(#include "qmenubar.h"\n.*?)\n(\/\/ #include <qotherheader.h>)/#if QT_CONFIG(toolbar)\n$1\n#endif\n\n#if QT_CONFIG(menubar)\n$2\n#endif\n\n$3/s' \
        "$src/src/widgets/compat/removed_api.cpp"
    grep -q 'QT_CONFIG(menubar)' "$src/src/widgets/compat/removed_api.cpp"
    # Nothing in Qt calls HarfBuzz's font subsetter, a tenth of qtbase's compile time; the
    # bundled HarfBuzz is a static library, so leaving its sources out changes no DLL.
    sed -i '/^ *src\/hb-subset[-a-z0-9]*\.cc/d' "$src/src/3rdparty/harfbuzz-ng/CMakeLists.txt"
    if grep -q 'hb-subset' "$src/src/3rdparty/harfbuzz-ng/CMakeLists.txt"; then
        echo "HarfBuzz's subsetter is still listed" >&2
        return 1
    fi
    # Every HarfBuzz source starts by including its hb.hh (directly or through one of its
    # own headers that does), which then took a good part of each compile: it becomes the
    # bundled HarfBuzz's precompiled header.
    echo 'target_precompile_headers(BundledHarfbuzz PRIVATE src/hb.hh)' \
        >>"$src/src/3rdparty/harfbuzz-ng/CMakeLists.txt"
    # The windows platform plugin is the one big part of qtbase without a precompiled
    # header, and reading the Windows and Qt headers took most of each of its compiles: it
    # gets one of the headers most of its sources include (the two sources that define
    # macros before their includes are compiled without it).
    cat >>"$src/src/plugins/platforms/windows/CMakeLists.txt" <<'CMAKE'
target_precompile_headers(QWindowsIntegrationPlugin PRIVATE
    <QtCore/qt_windows.h> <QtCore/qdebug.h> <QtCore/qvariant.h> <QtCore/qscopedpointer.h>
    <QtGui/qguiapplication.h> <QtGui/qwindow.h> <QtGui/qscreen.h> <QtGui/qevent.h>
    <qpa/qwindowsysteminterface.h> <QtGui/private/qguiapplication_p.h>
    <QtGui/private/qhighdpiscaling_p.h>
    qwindowscontext.h qwindowswindow.h qwindowsintegration.h qwindowsscreen.h)
set_source_files_properties(qwindowsdialoghelpers.cpp qwindowsservices.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
CMAKE
    # The modules' precompiled headers hold their public headers; a third of Gui's
    # sources and of Widgets' also include their module's application and widget
    # internals, read anew by each: those join the precompiled headers.
    perl -0pi -e 's/(#include <qwindow.h>\n)/$1#include <QtGui\/private\/qguiapplication_p.h>\n/' \
        "$src/src/gui/kernel/qt_gui_pch.h"
    perl -0pi -e 's/(#include <qwidget.h>\n)/$1#include <QtWidgets\/private\/qapplication_p.h>\n#include <QtWidgets\/private\/qwidget_p.h>\n/' \
        "$src/src/widgets/kernel/qt_widgets_pch.h"
    grep -q 'qguiapplication_p.h' "$src/src/gui/kernel/qt_gui_pch.h"
    grep -q 'qwidget_p.h' "$src/src/widgets/kernel/qt_widgets_pch.h"
    # Only what the program and its window tests use; direct2d stays on because the
    # windows platform plugin's font database needs it whenever DirectWrite is on (the
    # Direct2D platform plugin goes with direct2d1_1), and dynamicgl goes with opengl (the
    # plugin uses it whenever it is on). Widgets keeps labels, buttons, line edits, the
    # combo box, message boxes, text edits (rich text in labels and message boxes), menus
    # (a line edit's context menu), accessibility, style sheets, the Windows and Fusion
    # styles and gestures, and what the Windows Vista style does not compile without (tab
    # bars and widgets, tool bars and main windows, spin boxes, table and tree views, the
    # input dialog); the fonts, HarfBuzz shaping, FreeType (the offscreen platform on
    # Windows), input methods and high-DPI scaling stay as they were.
    local off=(
        network sql concurrent dbus xml printsupport opengl vulkan zstd icu pkg_config
        jpeg gif ico dynamicgl direct2d1_1 pdf movie picture systemtrayicon
        textmarkdownreader textmarkdownwriter textodfwriter
        undocommand undostack undogroup filesystemmodel filesystemwatcher
        mimetype xmlstream xmlstreamreader xmlstreamwriter
        sharedmemory systemsemaphore translation commandlineparser timezone
        jalalicalendar hijricalendar islamiccivilcalendar
        transposeproxymodel concatenatetablesproxymodel
        treewidget listwidget tablewidget columnview datawidgetmapper
        commandlinkbutton datetimeedit textbrowser splashscreen splitter lcdnumber
        fontcombobox toolbox mdiarea dockwidget statusbar menubar
        progressbar dial scroller graphicsview
        graphicseffect syntaxhighlighter calendarwidget keysequenceedit completer
        fscompleter undoview colordialog filedialog fontdialog progressdialog
        errormessage wizard
    )
    local features=() feature
    for feature in "${off[@]}"; do
        features+=("-DFEATURE_$feature=OFF")
    done
    cmake -S "$src" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_optimize_size=ON "${features[@]}" -DFEATURE_testlib=ON \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        >"$work/build.log" 2>&1
    cmake --build "$work/build" -j"$jobs" 2>&1 | show_steps qtbase "$work/build.log"
    cmake --install "$work/build" >>"$work/build.log" 2>&1
}

# A subshell of its own, so that any failing step ends the recipe (errexit holds there
# only outside an `||`).
run_recipe() (
    set -e
    "recipe_$1" "${@:2}"
)

# Builds one library unless its cache folder is complete; sets ${name}_prefix.
# The key: the versions on offer, the recipe's text, the toolchain and compiler files, the
# makefiles' compiler and the keys of the libraries it builds on.
component() {
    local name=$1 package=$2 depends_key=${3:-}
    local key
    key=$( {
        source_versions "$package"
        declare -f "recipe_$name"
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
