# libcurl on OpenSSL, the service client's HTTP. Sourced by scripts/build-win-libs.sh,
# which calls recipe_curl SRC PREFIX WORK with $openssl_prefix set. Its changes to curl's
# source are the patch files in curl/, each saying why.
recipe_curl() {
    local src=$1 prefix=$2 work=$3
    # Windows' own TLS (Schannel) does not verify peers under Wine; OpenSSL with the
    # system's certificate store (CURLSSLOPT_NATIVE_CA) does, on Windows and Wine alike.
    # HTTP and HTTPS alone, with MIME posts and proxies from the environment; no cookies,
    # authentication schemes or other protocols, which the client never uses.
    apply_patches curl "$src"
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
