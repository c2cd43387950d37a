#!/usr/bin/env bash
# Runs the JSON nesting measurement (json_depth_bench) in the Linux build and, when the Windows build is
# there, in the Windows build under wine: the stack each level of nesting costs the operations that recurse
# over a value, against the worker thread stack of each build. Builds it in build/, the test command's folder
# (CMakePresets.json); the Windows figures need build-win/ (scripts/test-win.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cmake --preset default >/dev/null
cmake --build build --target json_depth_bench >/dev/null
echo "== Linux"
build/json_depth_bench

if [ -f build-win/libcalvedo_core.a ]; then
    prefix=$root/build-windeps/prefix
    out=build-win/json_depth_bench.exe
    # The Windows build leaves the benchmarks out; this one is compiled against its core library directly.
    x86_64-w64-mingw32-g++-posix -std=c++23 -O3 -DNDEBUG -DCURL_STATICLIB -DPCRE2_STATIC -I src \
        -I build-win/generated -isystem build-win/win-headers -isystem "$prefix/include" \
        bench/json_depth_bench.cpp -o "$out" -static -Wl,--allow-multiple-definition build-win/libcalvedo_core.a \
        "$prefix/lib/libcurl.a" "$prefix/lib/libzip.a" "$prefix/lib/libbrotlidec-static.a" \
        "$prefix/lib/libbrotlienc-static.a" "$prefix/lib/libbrotlicommon-static.a" \
        /usr/x86_64-w64-mingw32/lib/libz.a "$prefix/lib/libpcre2-8.a" "$prefix/lib/libsodium.a" \
        "$prefix/lib/libidn2.a" -lws2_32 -lcrypt32 -lsecur32 -lbcrypt -ladvapi32 -lshell32 -lole32 -luuid \
        -liphlpapi -lnormaliz -lwldap32 -lntdll
    echo "== Windows (wine)"
    work=$(mktemp -d)
    trap 'WINEPREFIX=$work/wine wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    wineboot -i >/dev/null 2>&1
    wine "$out"
fi
