# Helpers shared by every folder's CMakeLists.

# varnel_library(NAME SOURCES ... DEPS ...): one core library per folder under src/.
function(varnel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(varnel_${name} STATIC ${A_SOURCES})
  target_include_directories(varnel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(varnel_${name} PUBLIC ${A_DEPS})
  add_library(varnel::${name} ALIAS varnel_${name})
endfunction()

# varnel_test(NAME SOURCES ... DEPS ...): a GoogleTest binary registered with ctest.
# Tests find their fixtures through VARNEL_SOURCE_DIR and the shared samples through VARNEL_SAMPLES_DIR.
function(varnel_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VARNEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VARNEL_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/../shared/samples")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# varnel_fuzz(NAME SOURCE DEPS ... SEEDS dir-or-files ...): a libFuzzer target. Under clang with
# VARNEL_FUZZ it links with libFuzzer; otherwise with a replay driver, and ctest runs it over its
# seeds plus generated mutations so every build exercises the reader on hostile bytes.
function(varnel_fuzz name)
  cmake_parse_arguments(A "" "SOURCE" "DEPS;SEEDS" ${ARGN})
  if(VARNEL_FUZZ)
    add_executable(${name} ${A_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${A_SOURCE} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  if(NOT VARNEL_FUZZ)
    add_test(NAME ${name} COMMAND ${name} ${A_SEEDS})
  endif()
endfunction()
