# The desktop window: GTK 3 + WebKitGTK showing the page, which is compiled into the executable. Needs the
# page's build output (page/dist), so it is built when the page is, or when a page/dist is already there.
option(CALVEDO_TEST_WINDOW "Also build calvedo-desktop-test: the window with test-only settings and WebDriver automation" OFF)
if(NOT CALVEDO_BUILD_SHELL)
  return()
endif()
if(NOT TARGET calvedo_page AND NOT EXISTS ${PROJECT_SOURCE_DIR}/page/dist/index.html)
  message(STATUS "No page build: the window is not built")
  return()
endif()

# The page's files, Brotli-compressed into generated source by a build-time tool.
add_executable(embed_page_files ${PROJECT_SOURCE_DIR}/cmake/embed_page_files.cpp)
target_link_libraries(embed_page_files PRIVATE PkgConfig::BROTLI)
set(calvedo_page_files_cpp ${PROJECT_BINARY_DIR}/generated/page_files_data.cpp)
add_custom_command(
  OUTPUT ${calvedo_page_files_cpp}
  COMMAND embed_page_files ${PROJECT_SOURCE_DIR}/page/dist ${calvedo_page_files_cpp}
  DEPENDS embed_page_files ${PROJECT_SOURCE_DIR}/page/dist/index.html
  COMMENT "Compressing the page's files into the program"
  VERBATIM)

# The parts of the window that need no display: the context, the page files, the rules for navigation and
# the bridge's messages. The unit tests link them too.
add_library(calvedo_shell_rules STATIC
  src/shell/app_context.cpp src/shell/page_files.cpp src/shell/navigation_rules.cpp
  src/shell/bridge_protocol.cpp src/shell/security_policy.cpp src/shell/preferred_languages.cpp
  src/shell/shell_folders.cpp ${calvedo_page_files_cpp})
target_compile_options(calvedo_shell_rules PRIVATE ${calvedo_warnings})
target_link_libraries(calvedo_shell_rules PUBLIC calvedo_core)
if(TARGET calvedo_page)
  add_dependencies(calvedo_shell_rules calvedo_page)
endif()

add_library(calvedo_shell STATIC
  src/shell/page_scheme.cpp src/shell/command_bridge.cpp src/shell/main_window.cpp
  src/shell/context_menus.cpp src/shell/page_theme.cpp src/shell/desktop_shell.cpp src/shell/run.cpp)
target_compile_options(calvedo_shell PRIVATE ${calvedo_warnings})
target_link_libraries(calvedo_shell PUBLIC calvedo_shell_rules PkgConfig::GTK PkgConfig::WEBKIT)

add_executable(calvedo-desktop src/shell/main.cpp src/shell/launch_options_release.cpp)
target_compile_options(calvedo-desktop PRIVATE ${calvedo_warnings})
target_link_libraries(calvedo-desktop PRIVATE calvedo_shell)

if(CALVEDO_TEST_WINDOW)
  add_executable(calvedo-desktop-test src/shell/main.cpp src/shell/launch_options_test_build.cpp)
  target_compile_options(calvedo-desktop-test PRIVATE ${calvedo_warnings})
  target_link_libraries(calvedo-desktop-test PRIVATE calvedo_shell)
endif()

if(CALVEDO_BUILD_TESTS)
  file(GLOB calvedo_shell_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/shell/*.cpp)
  add_executable(calvedo_shell_tests ${calvedo_shell_test_sources})
  target_compile_options(calvedo_shell_tests PRIVATE ${calvedo_warnings})
  target_include_directories(calvedo_shell_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(calvedo_shell_tests PRIVATE calvedo_shell_rules GTest::gtest GTest::gtest_main)
  gtest_discover_tests(calvedo_shell_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()

# The window's own tests: the test build under Xvfb, driven through WebKitWebDriver by Node's test runner.
if(CALVEDO_TEST_WINDOW AND CALVEDO_BUILD_TESTS)
  find_program(CALVEDO_NODE node REQUIRED)
  find_program(CALVEDO_NPM npm REQUIRED)
  set(calvedo_window_tests_dir ${PROJECT_SOURCE_DIR}/tests/window)
  add_custom_target(calvedo_window_test_deps ALL
    COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${calvedo_window_tests_dir} -DNPM=${CALVEDO_NPM} -P ${PROJECT_SOURCE_DIR}/cmake/PageDeps.cmake
    BYPRODUCTS ${calvedo_window_tests_dir}/node_modules/.package-lock.json
    COMMENT "Checking the window tests' packages"
    VERBATIM)
  string(REGEX REPLACE "^https://([^/:]+).*$" "\\1" calvedo_site_host "${CALVEDO_SITE}")
  string(REGEX REPLACE "^https://([^/:]+).*$" "\\1" calvedo_api_host "${CALVEDO_API_BASE}")
  string(REGEX REPLACE "^https://([^/:]+).*$" "\\1" calvedo_docs_host "${CALVEDO_DOCS_SITE}")
  # The journey also runs the command harness on a copy of its files, as the expectation of what they hold.
  foreach(suite window lifecycle journey)
    add_test(NAME window_${suite}
      COMMAND ${CALVEDO_NODE} --test ${calvedo_window_tests_dir}/${suite}.test.mjs
      WORKING_DIRECTORY ${calvedo_window_tests_dir})
    # Alone, since they time the program's start and end (a second launch within 2 s, a prompt close).
    set_tests_properties(window_${suite} PROPERTIES TIMEOUT 300 LABELS window RUN_SERIAL TRUE
      ENVIRONMENT "CALVEDO_WINDOW_BINARY=$<TARGET_FILE:calvedo-desktop-test>;CALVEDO_HARNESS_BINARY=$<TARGET_FILE:calvedo-cmd>;CALVEDO_SERVICE_HOSTS=${calvedo_site_host},${calvedo_api_host},${calvedo_docs_host};CALVEDO_APP_IDENTIFIER=${CALVEDO_APP_IDENTIFIER}")
  endforeach()
endif()
