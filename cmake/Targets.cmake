# g++ 12 reports std::string concatenations at -O2 as out-of-bounds copies (GCC bugs 105329, 105651);
# those diagnostics are false positives in library code, so they are switched off rather than worked around.
set(calvedo_warnings -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  -Wno-array-bounds -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread)

# The portable core and the Linux platform layer: everything but the window and the process entries.
# Sources are picked up by folder so that a new component is one new file pair, not a list edit.
file(GLOB_RECURSE calvedo_core_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/base/*.cpp
  ${PROJECT_SOURCE_DIR}/src/core/*.cpp
  ${PROJECT_SOURCE_DIR}/src/app/*.cpp
  ${PROJECT_SOURCE_DIR}/src/update/*.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/*.cpp)
# Each platform's own folder; the other's is left out.
if(WIN32)
  list(FILTER calvedo_core_sources EXCLUDE REGEX "/src/platform/linux/")
else()
  list(FILTER calvedo_core_sources EXCLUDE REGEX "/src/platform/win/")
endif()
add_library(calvedo_core STATIC ${calvedo_core_sources})
target_include_directories(calvedo_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
target_compile_options(calvedo_core PRIVATE ${calvedo_warnings})
target_link_libraries(calvedo_core PUBLIC ${calvedo_core_libs})
target_precompile_headers(calvedo_core PUBLIC
  <nlohmann/json.hpp> <string> <string_view> <vector> <optional> <expected> <mutex> <filesystem>)

# The command harness: the program without its window, for tests and reviewers.
file(GLOB calvedo_harness_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/harness/*.cpp)
if(calvedo_harness_sources)
  add_executable(calvedo-cmd ${calvedo_harness_sources})
  target_compile_options(calvedo-cmd PRIVATE ${calvedo_warnings})
  target_link_libraries(calvedo-cmd PRIVATE calvedo_core)
  target_precompile_headers(calvedo-cmd REUSE_FROM calvedo_core)
endif()

if(CALVEDO_BUILD_TESTS)
  enable_testing()
  include(GoogleTest)
  file(GLOB_RECURSE calvedo_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*.cpp)
  list(FILTER calvedo_test_sources EXCLUDE REGEX "/tests/(e2e|fixtures|conformance|shell|window|model|win/fake_installer)/")
  if(WIN32)
    # Linux facilities: the Secret Service, Posix processes and sockets, signal deaths, the window's single
    # instance, XDG handlers and file modes through the harness. The harness main road reaches the Windows
    # harness from the Linux test executable instead (scripts/test-win.sh).
    list(FILTER calvedo_test_sources EXCLUDE REGEX
      "/tests/(secret_service_store_test|service_calls_test|panic_hook_test|single_instance_test|harness_foundation_test|harness_main_road_test|harness_commands_test|harness_update_test|harness_crash_recovery_test|harness_key_recovery_test|harness_data_folder_test|harness_pending_change_test|support/harness|support/private_keyring)\\.cpp$")
  else()
    list(FILTER calvedo_test_sources EXCLUDE REGEX "/tests/win/")
  endif()
  add_executable(calvedo_tests ${calvedo_test_sources})
  target_compile_options(calvedo_tests PRIVATE ${calvedo_warnings})
  target_include_directories(calvedo_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(calvedo_tests PRIVATE
    CALVEDO_TEST_DIR="${PROJECT_SOURCE_DIR}/tests"
    CALVEDO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(calvedo_tests PRIVATE calvedo_core GTest::gtest GTest::gmock GTest::gtest_main
    ${calvedo_test_libs})
  # The tests' own header set adds GoogleTest, which every test file includes; the tests are built for
  # checking, not for speed, so they skip the costly optimisations (half the compile time under mingw).
  target_precompile_headers(calvedo_tests PRIVATE
    <nlohmann/json.hpp> <string> <string_view> <vector> <optional> <expected> <mutex> <filesystem> <gtest/gtest.h>)
  target_compile_options(calvedo_tests PRIVATE -O1)
  if(TARGET calvedo-cmd)
    add_dependencies(calvedo_tests calvedo-cmd)
  endif()
  if(WIN32)
    # The installer the update tests publish: Windows starts only real executables.
    add_executable(calvedo_fake_installer ${PROJECT_SOURCE_DIR}/tests/win/fake_installer/main.cpp)
    target_compile_options(calvedo_fake_installer PRIVATE -Os -fno-exceptions -fno-asynchronous-unwind-tables)
    target_link_options(calvedo_fake_installer PRIVATE -nostdlib -nostartfiles -Wl,-e,start -s)
    target_link_libraries(calvedo_fake_installer PRIVATE kernel32 shell32)
    add_dependencies(calvedo_tests calvedo_fake_installer)
  endif()
  if(NOT WIN32)
    # The model-based test of the tool-file engine: its own program, so that a long run can be asked for with
    # a seed and a number of sequences (scripts/model-test.sh); CTest runs a fixed batch.
    file(GLOB calvedo_model_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/model/*.cpp)
    add_executable(calvedo_model_test ${calvedo_model_test_sources} ${PROJECT_SOURCE_DIR}/tests/support/harness.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/fake_service.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/private_keyring.cpp ${PROJECT_SOURCE_DIR}/tests/support/tool_reader.cpp)
    target_compile_options(calvedo_model_test PRIVATE ${calvedo_warnings} -O1)
    target_include_directories(calvedo_model_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(calvedo_model_test PRIVATE
      CALVEDO_TEST_DIR="${PROJECT_SOURCE_DIR}/tests"
      CALVEDO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_link_libraries(calvedo_model_test PRIVATE calvedo_core ${calvedo_test_libs})
    target_precompile_headers(calvedo_model_test REUSE_FROM calvedo_core)
    add_dependencies(calvedo_model_test calvedo-cmd)
    add_test(NAME model_engine_sequences
      COMMAND calvedo_model_test --seed 1 --sequences 100 --steps 30 --jobs 2 --shrink-runs 60)
    set_tests_properties(model_engine_sequences PROPERTIES TIMEOUT 600 LABELS model)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Discovery would start wine at build time; scripts/test-win.sh runs the executable in shards instead.
    add_test(NAME calvedo_tests COMMAND calvedo_tests)
  else()
    gtest_discover_tests(calvedo_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()

if(CALVEDO_BUILD_BENCH)
  file(GLOB calvedo_bench_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(src ${calvedo_bench_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE ${calvedo_warnings})
    target_link_libraries(${name} PRIVATE calvedo_core tomlplusplus::tomlplusplus)
    target_precompile_headers(${name} REUSE_FROM calvedo_core)
  endforeach()
endif()
