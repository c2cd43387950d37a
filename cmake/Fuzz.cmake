# The fuzz targets (fuzz/) are built apart with clang 16 and libFuzzer, and each runs for a few seconds as a
# test; scripts/fuzz.sh runs them for longer.
option(CALVEDO_BUILD_FUZZ "Build the fuzz targets with clang and run each briefly as a test" ON)
if(CALVEDO_BUILD_FUZZ AND CALVEDO_BUILD_TESTS)
  find_program(CALVEDO_FUZZ_CXX NAMES clang++-16)
  if(NOT CALVEDO_FUZZ_CXX)
    message(WARNING "clang++-16 not found: the fuzz targets are left out (scripts/setup-debian.sh installs it)")
  else()
    include(ExternalProject)
    ExternalProject_Add(calvedo_fuzz
      SOURCE_DIR ${PROJECT_SOURCE_DIR}/fuzz
      BINARY_DIR ${PROJECT_BINARY_DIR}/fuzz
      CMAKE_GENERATOR ${CMAKE_GENERATOR}
      CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CALVEDO_FUZZ_CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
        -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
      BUILD_ALWAYS ON
      INSTALL_COMMAND "")
    file(GLOB calvedo_fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(source ${calvedo_fuzz_sources})
      get_filename_component(name ${source} NAME_WE)
      add_test(NAME fuzz.${name}
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-fuzz-target.sh ${PROJECT_BINARY_DIR}/fuzz/${name} 4
          ${PROJECT_BINARY_DIR}/fuzz-runs)
      set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120)
    endforeach()
  endif()
endif()
