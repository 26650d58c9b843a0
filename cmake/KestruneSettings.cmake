# The implementer settings (KESTRUNE_SUPPORT_URL, KESTRUNE_HOME_URL,
# KESTRUNE_LICENSE_URL, KESTRUNE_COPYRIGHT, KESTRUNE_RELEASE) reach the code
# through one generated header, KestruneSettings.h, as C string literals
# named like the settings. Not as compile definitions: a definition cannot
# carry every character (make expands $(...), and #, ; and newlines break the
# command line), a header can. The C and C++ compilers and windres read it
# (a .rc that includes it needs #pragma code_page(65001) for non-ASCII text).
#
# Gives the INTERFACE target KestruneSettings (the header's directory).
include_guard(GLOBAL)

# kestrune_c_string(<out> <text>)
# <text> as one C string literal that the compilers, with or without an L
# prefix, and windres read back as <text>:
# - \ as \\;
# - " and control characters as three-digit octal escapes, so that a digit
#   after them is not taken in (windres warns about \");
# - a ? after a ? as an octal escape: in C++14 "??=" is a trigraph;
# - everything else as it is: UTF-8 stays UTF-8, so an L prefix (or an
#   adjacent wide literal) gives the same characters, not one per byte.
function(kestrune_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\042" text "${text}")
  string(REPLACE "??" "?\\077" text "${text}")
  foreach(_code RANGE 1 32)
    if(_code EQUAL 32)
      set(_code 127)
    endif()
    string(ASCII ${_code} _char)
    math(EXPR _d1 "${_code} / 64")
    math(EXPR _d2 "${_code} / 8 % 8")
    math(EXPR _d3 "${_code} % 8")
    string(REPLACE "${_char}" "\\${_d1}${_d2}${_d3}" text "${text}")
  endforeach()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# kestrune_settings_header(<file>)
# Writes the header; rewritten only when its content changes, so that a
# configure run does not rebuild everything that includes it.
function(kestrune_settings_header file)
  set(_text "/* Written by the build from its settings (CMake cache variables of the same names). */\n")
  string(APPEND _text "#ifndef KESTRUNE_SETTINGS_H\n#define KESTRUNE_SETTINGS_H\n\n")
  foreach(_name KESTRUNE_SUPPORT_URL KESTRUNE_HOME_URL KESTRUNE_LICENSE_URL KESTRUNE_COPYRIGHT KESTRUNE_RELEASE)
    kestrune_c_string(_literal "${${_name}}")
    string(APPEND _text "#define ${_name} ${_literal}\n")
  endforeach()
  string(APPEND _text "\n#endif\n")
  set(_old "")
  if(EXISTS "${file}")
    file(READ "${file}" _old)
  endif()
  if(NOT _old STREQUAL _text)
    file(WRITE "${file}" "${_text}")
  endif()
endfunction()

set(KESTRUNE_SETTINGS_DIR ${CMAKE_BINARY_DIR}/settings)
kestrune_settings_header(${KESTRUNE_SETTINGS_DIR}/KestruneSettings.h)
add_library(KestruneSettings INTERFACE)
target_include_directories(KestruneSettings INTERFACE ${KESTRUNE_SETTINGS_DIR})

# kestrune_add_settings_build_test(<name> SIDE <qt|rad> COMPONENTS <folder>...)
# A test that configures and builds a small tree of the project with
# settings that hold awkward characters and checks that they arrive as they
# were given (cmake/settings/check_settings_build.py). The tree lies in the
# test's own directory.
set(_KESTRUNE_SETTINGS_DIR ${CMAKE_CURRENT_LIST_DIR}/settings)
function(kestrune_add_settings_build_test name)
  cmake_parse_arguments(ARG "" "SIDE" "COMPONENTS" ${ARGN})
  # The program that prints the settings as the compiler reads them, in C
  # and in strict C++14 (trigraphs); only the test's tree builds them.
  if(NOT TARGET KestruneSettingsDump)
    add_executable(KestruneSettingsDump EXCLUDE_FROM_ALL ${_KESTRUNE_SETTINGS_DIR}/KestruneSettingsDump.c)
    add_executable(KestruneSettingsDump14 EXCLUDE_FROM_ALL ${_KESTRUNE_SETTINGS_DIR}/KestruneSettingsDump14.cpp)
    set_target_properties(KestruneSettingsDump14 PROPERTIES CXX_STANDARD 14 CXX_EXTENSIONS OFF)
    foreach(_t KestruneSettingsDump KestruneSettingsDump14)
      target_link_libraries(${_t} PRIVATE KestruneSettings)
      if(WIN32)
        target_link_libraries(${_t} PRIVATE version)
        target_link_options(${_t} PRIVATE -static)
      endif()
    endforeach()
  endif()
  list(JOIN ARG_COMPONENTS "," _components)
  set(_args --side ${ARG_SIDE} --cmake ${CMAKE_COMMAND} --source ${CMAKE_SOURCE_DIR}
    --work ${CMAKE_CURRENT_BINARY_DIR}/${name} --generator ${CMAKE_GENERATOR}
    --build-type "${CMAKE_BUILD_TYPE}" --components ${_components} --qt-major ${KESTRUNE_QT_MAJOR})
  if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND _args --toolchain ${CMAKE_TOOLCHAIN_FILE})
  else()
    list(APPEND _args --c-compiler ${CMAKE_C_COMPILER} --cxx-compiler ${CMAKE_CXX_COMPILER})
  endif()
  if(WIN32)
    list(APPEND _args --emulator ${KESTRUNE_WINE_RUN})
  endif()
  add_test(NAME ${name} COMMAND python3 ${_KESTRUNE_SETTINGS_DIR}/check_settings_build.py ${_args})
  # Its build runs two compilers at a time.
  set_tests_properties(${name} PROPERTIES PROCESSORS 2 TIMEOUT 600)
endfunction()
