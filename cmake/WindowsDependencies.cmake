# The Windows build's libraries: static, from the prefix that scripts/build-win-deps.sh fills (PCRE2,
# brotli, libsodium, libidn2, libzip, curl with Schannel; GoogleTest and cpp-httplib for the tests), zlib
# from Debian's mingw package, and the header-only nlohmann-json and toml++ as Debian installs them.
if(NOT CALVEDO_WIN_PREFIX)
  message(FATAL_ERROR "CALVEDO_WIN_PREFIX must name the folder scripts/build-win-deps.sh filled")
endif()
set(calvedo_win_lib ${CALVEDO_WIN_PREFIX}/lib)
# The window's web view runtime cannot be had here: the Windows build is the back end and the harness.
set(CALVEDO_BUILD_SHELL OFF CACHE BOOL "Build the desktop window (GTK + WebKitGTK)" FORCE)

# Debian's header-only libraries, copied into the build so that no Linux system folder is on the include
# path of a Windows compile.
set(calvedo_win_headers ${PROJECT_BINARY_DIR}/win-headers)
file(COPY /usr/include/nlohmann DESTINATION ${calvedo_win_headers})
add_library(calvedo_json INTERFACE)
target_include_directories(calvedo_json SYSTEM INTERFACE ${calvedo_win_headers})
find_package(Threads REQUIRED)

# A static library names the libraries it needs itself; the linker takes them in this order.
add_library(calvedo_win_deps INTERFACE)
target_include_directories(calvedo_win_deps SYSTEM INTERFACE ${CALVEDO_WIN_PREFIX}/include)
# The headers declare DLL imports unless told that the libraries are static.
target_compile_definitions(calvedo_win_deps INTERFACE CURL_STATICLIB PCRE2_STATIC)
target_link_libraries(calvedo_win_deps INTERFACE
  ${calvedo_win_lib}/libcurl.a ${calvedo_win_lib}/libzip.a
  ${calvedo_win_lib}/libbrotlidec-static.a ${calvedo_win_lib}/libbrotlienc-static.a
  ${calvedo_win_lib}/libbrotlicommon-static.a
  # By path: the package also has libz.dll.a, which the linker would prefer.
  /usr/x86_64-w64-mingw32/lib/libz.a
  ${calvedo_win_lib}/libpcre2-8.a ${calvedo_win_lib}/libsodium.a ${calvedo_win_lib}/libidn2.a
  ws2_32 crypt32 secur32 bcrypt advapi32 shell32 ole32 uuid iphlpapi normaliz wldap32 ntdll)
# g++ 12 in C++23 emits std::type_info::operator== inline in unoptimised objects, and the static libstdc++
# defines it too; the two definitions are the same function.
target_link_options(calvedo_win_deps INTERFACE -static -Wl,--allow-multiple-definition)

set(calvedo_core_libs calvedo_json Threads::Threads calvedo_win_deps)

if(CALVEDO_BUILD_TESTS)
  find_package(GTest CONFIG REQUIRED)
  file(COPY /usr/include/toml++ DESTINATION ${calvedo_win_headers})
  add_library(calvedo_win_test_deps INTERFACE)
  # cpp-httplib's full header (the source package's single file), plain HTTP: the fake service's TLS is
  # served by a front on the Linux side (scripts/test-win.sh).
  target_link_libraries(calvedo_win_test_deps INTERFACE ws2_32 psapi)
  set(calvedo_test_libs calvedo_win_test_deps calvedo_json)
endif()
