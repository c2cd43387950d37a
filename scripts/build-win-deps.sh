#!/usr/bin/env bash
# Cross-builds the Windows build's libraries, static, into one prefix, from Debian's own source packages
# (apt-get source, with Debian's patches applied): PCRE2, brotli, libsodium, libidn2 (with its bundled
# libunistring), libzip, curl with Schannel, and for the tests GoogleTest and cpp-httplib's full header. zlib is
# Debian's mingw package. Nothing is downloaded from anywhere else.
#
#   scripts/build-win-deps.sh [PREFIX]      (default: build-windeps/prefix)
#
# A library whose stamp matches its source version and its recipe is not built again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${CALVEDO_WIN_DEPS_DIR:-$root/build-windeps}
prefix=$(realpath -m "${1:-$work/prefix}")
jobs=${CALVEDO_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64.cmake
mkdir -p "$work/src" "$work/build" "$prefix/.stamps"

export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix
export CALVEDO_WIN_PREFIX=$prefix
log() { printf '[win-deps %s] %s\n' "$(date +%H:%M:%S)" "$*"; }

# apt-get source needs deb-src entries. They mirror the system's own deb entries for the release and its
# updates; the security archive's source files are not served through every mirror, so it is left out.
ensure_deb_src() {
    if apt-get source --print-uris --only-source pcre2 >/dev/null 2>&1; then return; fi
    local codename list=/etc/apt/sources.list.d/calvedo-deb-src.sources
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    local uri
    uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
        awk -v c="$codename" '$2 == c {print $1; exit}')
    [ -n "$uri" ] || { echo "no deb entry for $codename found" >&2; exit 1; }
    local sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    printf 'Types: deb-src\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$uri" "$codename" "$codename" | "${sudo_cmd[@]}" tee "$list" >/dev/null
    "${sudo_cmd[@]}" apt-get update -q -o DPkg::Lock::Timeout=600 >/dev/null
}

# Unpacks one source package (Debian's patches applied) and prints its folder.
source_dir() {
    local package=$1 version dir
    version=$(apt-get source --print-uris --only-source "$package" 2>/dev/null |
        awk '/\.dsc /{print $2; exit}' | sed -E 's/^[^_]+_(.*)\.dsc$/\1/')
    [ -n "$version" ] || { echo "no source package $package" >&2; exit 1; }
    dir=$work/src/$package-$version
    if [ ! -d "$dir" ]; then
        (cd "$work/src" && apt-get source --download-only --only-source "$package" >/dev/null 2>&1 &&
            dpkg-source --no-check -x "${package}_${version#*:}.dsc" "$dir" >/dev/null)
    fi
    echo "$dir"
}

# What a library's build depends on besides its source: its recipe below, the toolchain and, for curl, the
# cached configure answers.
recipe_id() {
    { declare -f "build_$1" cmake_lib autotools_lib; cat "$toolchain"; [ "$1" != curl ] || cat "$root/cmake/curl-mingw-cache.cmake"; } |
        sha256sum | cut -c1-16
}
stamp_ok() { [ "$(cat "$prefix/.stamps/$1" 2>/dev/null)" = "$2 $(recipe_id "$1")" ]; }
stamp() { echo "$2 $(recipe_id "$1")" >"$prefix/.stamps/$1"; }

cmake_lib() {
    local name=$1 src=$2
    shift 2
    local build=$work/build/$name
    rm -rf "$build"
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
        "$@" >"$work/build/$name.log" 2>&1
    cmake --build "$build" -j"$jobs" >>"$work/build/$name.log" 2>&1
    cmake --install "$build" >>"$work/build/$name.log" 2>&1
}

autotools_lib() {
    local name=$1 src=$2
    shift 2
    local build=$work/build/$name
    rm -rf "$build" && mkdir -p "$build"
    # No debug information: nothing debugs these libraries here.
    (cd "$build" && CFLAGS=-O2 "$src/configure" --host=$host --prefix="$prefix" --enable-static --disable-shared "$@" \
        >"$work/build/$name.log" 2>&1)
}

build_one() {
    local name=$1 package=$2 dir version
    dir=$(source_dir "$package")
    version=$(basename "$dir")
    if stamp_ok "$name" "$version"; then
        log "$name: $version already built"
        return
    fi
    log "$name: building $version"
    "build_$name" "$dir"
    stamp "$name" "$version"
    log "$name: done"
}

build_pcre2() {
    cmake_lib pcre2 "$1" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
        -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
}

build_brotli() {
    cmake_lib brotli "$1" -DBROTLI_DISABLE_TESTS=ON
    # brotli 1.0.9 builds both kinds whatever BUILD_SHARED_LIBS says; only the static ones may be found.
    rm -f "$prefix"/bin/libbrotli*.dll "$prefix"/lib/libbrotli*.dll.a
}

build_libzip() {
    local mingw=/usr/$host
    cmake_lib libzip "$1" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
        -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
        -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
        -DZLIB_INCLUDE_DIR=$mingw/include -DZLIB_LIBRARY=$mingw/lib/libz.a
}

build_googletest() {
    cmake_lib googletest "$1" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF
}

build_libsodium() {
    local src=$1
    # Its autogen.sh downloads config.guess and config.sub; autoreconf takes automake's own copies.
    [ -x "$src/configure" ] || (cd "$src" && autoreconf -fi >/dev/null 2>&1)
    autotools_lib libsodium "$src" --disable-pie --disable-ssp
    make -C "$work/build/libsodium" -j"$jobs" install >>"$work/build/libsodium.log" 2>&1
}

build_libidn2() {
    autotools_lib libidn2 "$1" --disable-doc --disable-nls --disable-valgrind-tests --without-libiconv-prefix \
        --with-included-libunistring
    # Only the library: the idn2 program and its manual need gettext and help2man.
    local build=$work/build/libidn2
    for part in gl unistring lib; do
        make -C "$build/$part" -j"$jobs" >>"$work/build/libidn2.log" 2>&1
    done
    make -C "$build/lib" install >>"$work/build/libidn2.log" 2>&1
    make -C "$build" install-pkgconfigDATA >>"$work/build/libidn2.log" 2>&1
}

build_curl() {
    local mingw=/usr/$host
    # The configure checks of curl (a hundred compiles, one after the other) have known answers for this
    # toolchain: the initial cache gives them.
    cmake_lib curl "$1" -C "$root/cmake/curl-mingw-cache.cmake" \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DENABLE_UNICODE=ON \
        -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON \
        -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
        -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR=$mingw/include -DZLIB_LIBRARY=$mingw/lib/libz.a \
        -DCURL_BROTLI=ON -DBROTLI_INCLUDE_DIR="$prefix/include" \
        -DBROTLICOMMON_LIBRARY="$prefix/lib/libbrotlicommon-static.a" \
        "-DBROTLIDEC_LIBRARY=$prefix/lib/libbrotlidec-static.a;$prefix/lib/libbrotlicommon-static.a"
}

install_httplib() {
    local dir version
    dir=$(source_dir cpp-httplib)
    version=$(basename "$dir")
    # Debian's installed httplib.h declares only; the single-file header with the code is in the source.
    install -m 644 "$dir/httplib.h" "$prefix/include/httplib.h"
    echo "$version" >"$prefix/.stamps/httplib"
}

ensure_deb_src
log "prefix $prefix, $jobs jobs"
build_one pcre2 pcre2
build_one brotli brotli
build_one curl curl
build_one libsodium libsodium
build_one libidn2 libidn2
build_one libzip libzip
if [ "${CALVEDO_WIN_TESTS:-1}" = 1 ]; then
    build_one googletest googletest
    install_httplib
fi
log "all built"
