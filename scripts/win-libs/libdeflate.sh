# libdeflate, the PNG encoder's compressor, as a static library. Sourced by
# scripts/build-win-libs.sh, which calls recipe_libdeflate SRC PREFIX WORK.
recipe_libdeflate() {
    local src=$1 prefix=$2 work=$3
    # Version 1.14 has no CMake files; its Makefile names the static library as MSVC does.
    make -C "$src" -j"$jobs" CC="${make_cc[*]}" AR="$mingw-ar" \
        CFLAGS="-O2" libdeflatestatic.lib >"$work/build.log" 2>&1
    mkdir -p "$prefix/lib" "$prefix/include" "$prefix/lib/pkgconfig"
    cp "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
    cp "$src/libdeflate.h" "$prefix/include/"
    cp "$recipes/libdeflate/libdeflate.pc" "$prefix/lib/pkgconfig/"
}
