# qtbase: Core, Gui, Widgets, Test and the windows platform plugin. Sourced by
# scripts/build-win-libs.sh, which calls recipe_qtbase SRC PREFIX WORK. Its changes to
# Qt's source are the patch files in qtbase/, each saying why.
recipe_qtbase() {
    local src=$1 prefix=$2 work=$3
    # Debian removes the tablet API headers from its qtbase source; Wine's own copies
    # serve once given the few Wine macros they use.
    mkdir -p "$src/src/3rdparty/wintab"
    local header
    for header in wintab.h pktdef.h; do
        cat "$recipes/qtbase/wintab-prelude.h" "/usr/include/wine/wine/windows/$header" \
            >"$src/src/3rdparty/wintab/$header"
    done
    apply_patches qtbase "$src"
    # Only what the program and its window tests use; direct2d stays on because the
    # windows platform plugin's font database needs it whenever DirectWrite is on (the
    # Direct2D platform plugin goes with direct2d1_1), and dynamicgl goes with opengl (the
    # plugin uses it whenever it is on). Widgets keeps labels, buttons, line edits, the
    # combo box, message boxes, text edits (rich text in labels and message boxes), menus
    # (a line edit's context menu), accessibility, style sheets, the Windows and Fusion
    # styles and gestures, and what the Windows Vista style does not compile without (tab
    # bars and widgets, tool bars and main windows, spin boxes, table and tree views, the
    # input dialog); the fonts, HarfBuzz shaping, FreeType (the offscreen platform on
    # Windows), input methods and high-DPI scaling stay.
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
    # Optimised for size: the window toolkit's speed does not matter to the program, and
    # -Oz is clang's cheapest level short of none.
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
