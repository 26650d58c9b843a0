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
  # The control characters: 1 to 31 and 127.
  set(_codes 127)
  foreach(_code RANGE 1 31)
    list(APPEND _codes ${_code})
  endforeach()
  foreach(_code IN LISTS _codes)
    string(ASCII ${_code} _char)
    math(EXPR _d1 "${_code} / 64")
    math(EXPR _d2 "${_code} / 8 % 8")
    math(EXPR _d3 "${_code} % 8")
    string(REPLACE "${_char}" "\\${_d1}${_d2}${_d3}" text "${text}")
  endforeach()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(_KESTRUNE_SETTINGS KESTRUNE_SUPPORT_URL KESTRUNE_HOME_URL KESTRUNE_LICENSE_URL KESTRUNE_COPYRIGHT KESTRUNE_RELEASE)

# _kestrune_utf8_fault(<out> <text>)
# Empty when <text> is well-formed UTF-8, else where it stops being so
# ("character <n>, byte 0x<xx>"). The test is made on the bytes in
# hexadecimal, one "xx " each, in which every well-formed sequence (no
# overlong forms, no surrogates, nothing above U+10FFFF) is replaced by a
# mark: what is left is not UTF-8.
function(_kestrune_utf8_fault out text)
  string(HEX "${text}" _hex)
  string(REGEX REPLACE "(..)" "\\1 " _hex "${_hex}")
  set(_x "[0-9a-f]")
  set(_t "[89ab]${_x} ")
  string(REGEX REPLACE
    "[0-7]${_x} |(c[2-9a-f]|d${_x}) ${_t}|e0 [ab]${_x} ${_t}|(e[1-9a-cef]) ${_t}${_t}|ed [89]${_x} ${_t}|f0 [9ab]${_x} ${_t}${_t}|f[1-3] ${_t}${_t}${_t}|f4 8${_x} ${_t}${_t}"
    "." _hex "${_hex}")
  if(_hex MATCHES "^(\\.*)(${_x}${_x})")
    string(LENGTH "${CMAKE_MATCH_1}" _before)
    math(EXPR _at "${_before} + 1")
    set(${out} "character ${_at}, byte 0x${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# _kestrune_utf16_length(<out> <text>)
# The length of well-formed UTF-8 <text> in UTF-16 code units: one for each
# character, two for one above U+FFFF (a four-byte sequence). Counted on the
# bytes in hexadecimal, one "xx " each, as above: continuation bytes are
# dropped, a four-byte lead counts twice.
function(_kestrune_utf16_length out text)
  string(HEX "${text}" _hex)
  string(REGEX REPLACE "(..)" "\\1 " _hex "${_hex}")
  string(REGEX REPLACE "[89ab][0-9a-f] " "" _hex "${_hex}")
  string(REGEX REPLACE "f[0-4] " "f0 f0 " _hex "${_hex}")
  string(LENGTH "${_hex}" _length)
  math(EXPR _length "${_length} / 3")
  set(${out} ${_length} PARENT_SCOPE)
endfunction()

# The most UTF-16 units KESTRUNE_COPYRIGHT may have. It is the LegalCopyright
# text of the RAD Studio package's version resource
# (RadStudioPackage/resources/KestrunePackage.rc.in), whose lengths are 16-bit
# byte counts: the whole VS_VERSIONINFO must stay within 65535 bytes, or its
# wLength wraps and readers find no LegalCopyright (windres says nothing).
# Its parts in bytes, each padded to 4 (a header is 6 bytes, a key its UTF-16
# text and NUL, a value as the script writes it, with its "\0"):
#   VS_VERSIONINFO header, key and VS_FIXEDFILEINFO             40 + 52
#   StringFileInfo and StringTable ("040904B0") headers, keys   36 + 24
#   CompanyName, FileDescription, ProductName ("Kestrune")      52 + 60 + 52
#   FileVersion, ProductVersion at their longest
#     ("65535.65535.65535.65535")                               80 + 84
#   InternalName, OriginalFilename at the longest package name
#     ("KestruneRADStudioPackage370.x64", ".bpl")               96 + 112
#   LegalCopyright header and key                               36
#   VarFileInfo with Translation                                68
# That is 792 bytes. The 64743 left hold the copyright text and its NUL
# padded to 4: 64740 bytes, 32370 units with the NUL. The settings build
# test (cmake/settings/check_settings_build.py) builds that fullest resource.
set(_KESTRUNE_COPYRIGHT_MAX_UNITS 32369)

# kestrune_check_settings()
# Stops the configure on a setting the builds would carry wrong, naming it:
# - text that is not UTF-8: the header, the plug-in's JSON description and
#   the version resources are UTF-8, where a stray byte garbles the line or
#   breaks the compile;
# - a copyright line longer than the RAD Studio package's version resource
#   holds (_KESTRUNE_COPYRIGHT_MAX_UNITS);
# - a release that is not one to four numbers joined by points, each at most
#   65535 and without a leading zero: it becomes the four 16-bit parts of
#   the RAD Studio package's file version, and the resource compiler reads
#   a leading zero as octal ("010" gives 8, "08" a wrong number and a
#   warning).
function(kestrune_check_settings)
  foreach(_name IN LISTS _KESTRUNE_SETTINGS)
    _kestrune_utf8_fault(_fault "${${_name}}")
    if(_fault)
      message(FATAL_ERROR "${_name} is not UTF-8 text (${_fault}): the builds carry it as UTF-8")
    endif()
  endforeach()
  _kestrune_utf16_length(_units "${KESTRUNE_COPYRIGHT}")
  if(_units GREATER _KESTRUNE_COPYRIGHT_MAX_UNITS)
    message(FATAL_ERROR "KESTRUNE_COPYRIGHT is ${_units} UTF-16 units long, more than the RAD Studio package's "
      "version resource holds (${_KESTRUNE_COPYRIGHT_MAX_UNITS} at most: its lengths are 16-bit)")
  endif()
  set(_n "(0|[1-9][0-9]*)")
  if(NOT KESTRUNE_RELEASE MATCHES "^${_n}(\\.${_n})?(\\.${_n})?(\\.${_n})?$")
    message(FATAL_ERROR "KESTRUNE_RELEASE '${KESTRUNE_RELEASE}' is not one to four numbers joined by points, "
      "each 0 or without a leading zero (it is the RAD Studio package's file version)")
  endif()
  string(REPLACE "." ";" _parts "${KESTRUNE_RELEASE}")
  foreach(_part IN LISTS _parts)
    if(_part GREATER 65535)
      message(FATAL_ERROR "KESTRUNE_RELEASE '${KESTRUNE_RELEASE}': ${_part} does not fit a part of a file version (65535 at most)")
    endif()
  endforeach()
endfunction()

# kestrune_settings_header(<file>)
# Checks the settings and writes the header; rewritten only when its content
# changes, so that a configure run does not rebuild everything that includes
# it.
function(kestrune_settings_header file)
  kestrune_check_settings()
  set(_text "/* Written by the build from its settings (CMake cache variables of the same names). */\n")
  string(APPEND _text "#ifndef KESTRUNE_SETTINGS_H\n#define KESTRUNE_SETTINGS_H\n\n")
  foreach(_name IN LISTS _KESTRUNE_SETTINGS)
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
  _kestrune_settings_tree_args(_args ${name} ${ARG_COMPONENTS})
  list(APPEND _args --side ${ARG_SIDE})
  if(WIN32)
    list(APPEND _args --emulator ${KESTRUNE_WINE_RUN})
  endif()
  add_test(NAME ${name} COMMAND python3 ${_KESTRUNE_SETTINGS_DIR}/check_settings_build.py ${_args})
  # Its build runs two compilers at a time.
  set_tests_properties(${name} PROPERTIES PROCESSORS 2 TIMEOUT 600)
endfunction()

# kestrune_add_settings_refused_test(<name> COMPONENTS <folder>...)
# A test that configures a small tree of the project, with this tree's
# compilers, with settings the builds cannot carry (a release number with a
# leading zero, text that is not UTF-8, ...) and checks that the configure
# stops naming the setting, and that settings they can carry configure
# (cmake/settings/check_settings_refused.py). It only configures.
function(kestrune_add_settings_refused_test name)
  cmake_parse_arguments(ARG "" "" "COMPONENTS" ${ARGN})
  _kestrune_settings_tree_args(_args ${name} ${ARG_COMPONENTS})
  add_test(NAME ${name} COMMAND python3 ${_KESTRUNE_SETTINGS_DIR}/check_settings_refused.py ${_args})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# The arguments with which the settings tests configure their own tree (in
# the test's directory) as this tree is configured.
function(_kestrune_settings_tree_args out name)
  list(JOIN ARGN "," _components)
  set(_args --cmake ${CMAKE_COMMAND} --source ${CMAKE_SOURCE_DIR}
    --work ${CMAKE_CURRENT_BINARY_DIR}/${name} --generator ${CMAKE_GENERATOR}
    --build-type "${CMAKE_BUILD_TYPE}" --components ${_components} --qt-major ${KESTRUNE_QT_MAJOR})
  if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND _args --toolchain ${CMAKE_TOOLCHAIN_FILE})
  else()
    list(APPEND _args --c-compiler ${CMAKE_C_COMPILER} --cxx-compiler ${CMAKE_CXX_COMPILER})
  endif()
  set(${out} "${_args}" PARENT_SCOPE)
endfunction()
