# OpenSSL, libcurl's TLS. Sourced by scripts/build-win-libs.sh, which calls
# recipe_openssl SRC PREFIX WORK.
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
