# The host-interface tests of one host version built with a thread
# sanitizer, run for the cases whose faults only a thread sanitizer shows (a
# plain field read on the control's threads while initialize writes it
# passes every other run). Included at the end of the plug-in's
# CMakeLists.txt, after the host-version builds.
#
# Only the plug-in and the test sources are instrumented; Qt, gtest and the
# stand-in libraries are not, so the run is limited to cases whose threads
# meet only through instrumented code or through the standard library's
# threads (Qt's own locking is invisible here and would give false reports).

# The sanitizer tree runs ASan, which does not combine with TSan.
if(KESTRUNE_SANITIZE)
  return()
endif()

set(_tsan_code 180000)
set(_tsan_objects KestruneQtPluginObjects_${_tsan_code})
if(NOT TARGET ${_tsan_objects})
  return()
endif()

set(_tsan_target KestruneQtPluginTsanTest_${_tsan_code})
add_executable(${_tsan_target}
  ${_plugin_sources}
  ${CMAKE_CURRENT_LIST_DIR}/PluginHarness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostInterfacesTest.cpp)
set_target_properties(${_tsan_target} PROPERTIES AUTOMOC ON AUTORCC ON)
# The plug-in sources compiled as that host version's plug-in build compiles
# them (its include paths, definitions and options), plus the sanitizer.
target_include_directories(${_tsan_target} PRIVATE $<TARGET_PROPERTY:${_tsan_objects},INCLUDE_DIRECTORIES>)
target_compile_definitions(${_tsan_target} PRIVATE $<TARGET_PROPERTY:${_tsan_objects},COMPILE_DEFINITIONS>)
target_compile_options(${_tsan_target} PRIVATE $<TARGET_PROPERTY:${_tsan_objects},COMPILE_OPTIONS> -fsanitize=thread)
target_link_options(${_tsan_target} PRIVATE -fsanitize=thread)
target_link_libraries(${_tsan_target} PRIVATE
  KestruneQtTestMain GTest::gtest
  QtcCore_${_tsan_code} QtcExtensionSystem_${_tsan_code} QtcUtils_${_tsan_code}
  AxContainerStandIn KestruneControlStandIn ComContract
  Qt${KESTRUNE_QT_MAJOR}::Widgets Qt${KESTRUNE_QT_MAJOR}::Test)
# Whatever the plug-in build generates before it compiles comes first.
add_dependencies(${_tsan_target} ${_tsan_objects})

# The sanitizer's runtime refuses address spaces laid out with more random
# bits than it knows ("unexpected memory mapping"): where the machine lets a
# program turn randomisation off, the test runs without it.
find_program(KESTRUNE_SETARCH setarch)
set(_tsan_launcher)
if(KESTRUNE_SETARCH)
  execute_process(COMMAND ${KESTRUNE_SETARCH} -R true RESULT_VARIABLE _tsan_rc OUTPUT_QUIET ERROR_QUIET)
  if(_tsan_rc EQUAL 0)
    set(_tsan_launcher ${KESTRUNE_SETARCH} -R)
  endif()
endif()

set(_tsan_cases "HostThemeThreads.*")
add_test(NAME ${_tsan_target}.ThreadSanitizer
  COMMAND ${_tsan_launcher} $<TARGET_FILE:${_tsan_target}> --gtest_filter=${_tsan_cases})
# A report ends the run with a failure; a filter that selects nothing fails too.
set_tests_properties(${_tsan_target}.ThreadSanitizer PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TSAN_OPTIONS=halt_on_error=1:exitcode=66"
  FAIL_REGULAR_EXPRESSION "WARNING: ThreadSanitizer;PASSED  \\] 0 tests"
  LABELS qtplugin)
