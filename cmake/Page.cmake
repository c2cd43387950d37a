# The page: a TypeScript + Preact project under page/, built by Vite into page/dist, which the shell
# embeds. The build needs Node and npm; its packages come from page/package-lock.json through `npm ci`.
option(CALVEDO_BUILD_PAGE "Build the page (needs node and npm)" ON)
if(NOT CALVEDO_BUILD_PAGE)
  return()
endif()

find_program(CALVEDO_NODE node REQUIRED)
find_program(CALVEDO_NPM npm REQUIRED)

set(CALVEDO_PAGE_DIR ${PROJECT_SOURCE_DIR}/page)
set(CALVEDO_PAGE_DIST ${CALVEDO_PAGE_DIR}/dist)
set(calvedo_page_installed ${CALVEDO_PAGE_DIR}/node_modules/.package-lock.json)

# Runs on every build but only installs when node_modules is missing or older than the lock file;
# the file npm writes into node_modules records when it last installed.
add_custom_target(calvedo_page_deps ALL
  COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${CALVEDO_PAGE_DIR} -DNPM=${CALVEDO_NPM} -P ${CMAKE_CURRENT_LIST_DIR}/PageDeps.cmake
  BYPRODUCTS ${calvedo_page_installed}
  COMMENT "Checking the page's packages"
  VERBATIM)

# The build values the page shows (today the key prefix) come from BuildValues.cmake, like the back end's.
# The file only changes when a value does, so a new value rebuilds the page and nothing else does.
set(calvedo_page_values ${PROJECT_BINARY_DIR}/generated/page_build_values.txt)
file(CONFIGURE OUTPUT ${calvedo_page_values} CONTENT "CALVEDO_KEY_PREFIX=${CALVEDO_KEY_PREFIX}\n")

file(GLOB_RECURSE calvedo_page_sources CONFIGURE_DEPENDS
  ${CALVEDO_PAGE_DIR}/src/*
  ${CALVEDO_PAGE_DIR}/public/*)
list(FILTER calvedo_page_sources EXCLUDE REGEX "\\.test\\.[jt]sx?$")
add_custom_command(
  OUTPUT ${CALVEDO_PAGE_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E env CALVEDO_KEY_PREFIX=${CALVEDO_KEY_PREFIX} ${CALVEDO_NPM} run --silent build
  WORKING_DIRECTORY ${CALVEDO_PAGE_DIR}
  DEPENDS ${calvedo_page_sources} ${calvedo_page_installed} ${calvedo_page_values}
    ${CALVEDO_PAGE_DIR}/index.html ${CALVEDO_PAGE_DIR}/vite.config.ts ${CALVEDO_PAGE_DIR}/tsconfig.json
    ${CALVEDO_PAGE_DIR}/package.json
  COMMENT "Building the page into page/dist"
  VERBATIM)
add_custom_target(calvedo_page ALL DEPENDS ${CALVEDO_PAGE_DIST}/index.html)
add_dependencies(calvedo_page calvedo_page_deps)

if(CALVEDO_BUILD_TESTS)
  add_test(NAME page_unit
    COMMAND ${CALVEDO_NPM} exec --no -- vitest run --reporter=dot
    WORKING_DIRECTORY ${CALVEDO_PAGE_DIR})
  # Node's test runner is handed the test files themselves: given a folder, Node 20 runs the tests in it
  # while Node 22 takes it for one module and fails.
  file(GLOB calvedo_page_script_tests CONFIGURE_DEPENDS ${CALVEDO_PAGE_DIR}/scripts/*.test.mjs)
  file(GLOB calvedo_page_browser_tests CONFIGURE_DEPENDS ${CALVEDO_PAGE_DIR}/e2e/*.test.mjs)
  add_test(NAME page_text_scripts
    COMMAND ${CALVEDO_NODE} --test ${calvedo_page_script_tests}
    WORKING_DIRECTORY ${CALVEDO_PAGE_DIR})
  # One browser at a time: each test starts its own Chromium, and several at once only compete.
  add_test(NAME page_browser
    COMMAND ${CALVEDO_NODE} --test --test-concurrency=1 ${calvedo_page_browser_tests}
    WORKING_DIRECTORY ${CALVEDO_PAGE_DIR})
  set_tests_properties(page_unit page_text_scripts PROPERTIES TIMEOUT 300 LABELS page)
  set_tests_properties(page_browser PROPERTIES TIMEOUT 600 LABELS "page;browser"
    ENVIRONMENT "CHROMIUM=/usr/bin/chromium")
endif()
