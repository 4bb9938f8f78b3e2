# varnel_qt_test(NAME SOURCES ... DEPS ...): a GoogleTest binary whose main creates a QApplication.
# Listing its tests needs the offscreen platform too, and happens just before the run.
function(varnel_qt_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/host/qt_test_main.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock Qt6::Widgets Qt6::Test)
  target_compile_definitions(${name} PRIVATE
    VARNEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VARNEL_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/../shared/samples")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
