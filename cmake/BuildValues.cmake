# The brand's configuration. Release builds keep the defaults; a build for another origin overrides them
# on the command line (-DCALVEDO_DOMAIN=...). Tests never change these: they reach a local fake of the
# service through the command harness's --connect-to and --cacert options instead.
set(CALVEDO_DOMAIN "calvedo-api.io" CACHE STRING "Service domain name")
set(CALVEDO_SITE "https://www.calvedo-api.io" CACHE STRING "Service web site origin (the program's service origin)")
set(CALVEDO_API_BASE "https://calvedo-api.io" CACHE STRING "Service API base address")
set(CALVEDO_DOCS_SITE "https://docs.calvedo-api.io" CACHE STRING "Documentation site origin")
set(CALVEDO_APP_IDENTIFIER "io.calvedo-api.desktop" CACHE STRING "Application identifier (reverse-domain)")
set(CALVEDO_CONFIG_ENTRY_ID "f0098f3a-d14b-4b08-b321-8b1e7ece84ef" CACHE STRING
    "Fixed version-4 UUID of the program's own entry in Claude Desktop's configuration library")
set(CALVEDO_KEY_PREFIX "cv-" CACHE STRING "Service key prefix: two lower-case letters and a hyphen")
set(CALVEDO_UPDATER_PUBKEY "" CACHE STRING
    "Standard Base64 of the minisign public-key file that signs installers (empty: updates cannot be verified)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/../src/base/build_values.hpp.in ${PROJECT_BINARY_DIR}/generated/base/build_values.hpp @ONLY)
