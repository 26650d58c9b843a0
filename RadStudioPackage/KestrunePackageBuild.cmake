# kestrune_add_rad_package(<registry version> [X64])
#
# Adds one build of the RAD Studio package from the IDE's registry version
# (11.0, 15.0, ... 37.0): the deliverable KestruneRADStudioPackage<NNN>
# (".x64" for the 64-bit IDE) with NNN the IDE's package number. Everything
# that differs between builds follows from the registry version
# (KestruneBuild.h); the units are compiled once per tree. A build of the other
# bitness than the tree's is skipped, so the list of builds can name all of them.
#
# Sets on the target: KESTRUNE_RAD_REGISTRY_VERSION, KESTRUNE_RAD_PACKAGE_NAME,
# KESTRUNE_RAD_REQUIRES (rtlNNN;vclNNN;designideNNN). Appends the target to the
# global property KESTRUNE_RAD_PACKAGES.

# The IDE's package numbers by registry version.
set(KESTRUNE_RAD_PACKAGE_NUMBERS
  11.0 180  15.0 210  16.0 220  17.0 230  18.0 240  19.0 250
  20.0 260  21.0 270  22.0 280  23.0 290  37.0 370)

# The mingw runtime DLLs the packages import (copied beside them by the
# stand-in's build), shipped with each package.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_kestrune_rad_gcc_s libgcc_s_seh-1.dll)
else()
  set(_kestrune_rad_gcc_s libgcc_s_dw2-1.dll)
endif()
set(KESTRUNE_RAD_PACKAGE_RUNTIME_DLLS
  ${KESTRUNE_RAD_BIN_DIR}/libstdc++-6.dll ${KESTRUNE_RAD_BIN_DIR}/${_kestrune_rad_gcc_s}
  ${KESTRUNE_RAD_BIN_DIR}/libwinpthread-1.dll)

function(kestrune_add_rad_package regversion)
  cmake_parse_arguments(ARG "X64" "" "" ${ARGN})
  list(FIND KESTRUNE_RAD_PACKAGE_NUMBERS ${regversion} _i)
  if(_i LESS 0 OR NOT regversion MATCHES "^([0-9]+)\\.0$")
    message(FATAL_ERROR "kestrune_add_rad_package: unknown registry version ${regversion}")
  endif()
  set(_major ${CMAKE_MATCH_1})
  math(EXPR _i "${_i} + 1")
  list(GET KESTRUNE_RAD_PACKAGE_NUMBERS ${_i} _number)

  if(ARG_X64)
    if(NOT KESTRUNE_BITS EQUAL 64)
      return()
    endif()
    set(_name KestruneRADStudioPackage${_number}.x64)
    set(_target KestruneRADStudioPackage${_number}_x64)
  else()
    if(NOT KESTRUNE_BITS EQUAL 32)
      return()
    endif()
    set(_name KestruneRADStudioPackage${_number})
    set(_target KestruneRADStudioPackage${_number})
  endif()

  # The module's resources: images, description, package options and the
  # version resource (the release number, four parts).
  set(KESTRUNE_RAD_RES_DIR ${KESTRUNE_RAD_PACKAGE_DIR}/resources)
  set(KESTRUNE_RAD_PACKAGE_NAME ${_name})
  set(KESTRUNE_RAD_REQUIRES_TEXT "rtl${_number};vcl${_number};designide${_number}")
  string(REPLACE "." ";" _v "${KESTRUNE_RELEASE}.0.0.0")
  list(SUBLIST _v 0 4 _v)
  list(JOIN _v "," KESTRUNE_RAD_FILE_VERSION)
  list(JOIN _v "." KESTRUNE_RAD_FILE_VERSION_TEXT)
  configure_file(${KESTRUNE_RAD_RES_DIR}/KestrunePackage.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${_target}.rc @ONLY)

  add_library(${_target} SHARED
    $<TARGET_OBJECTS:KestrunePackageUnits>
    $<TARGET_OBJECTS:KestrunePackageEntries>
    ${KESTRUNE_RAD_PACKAGE_DIR}/KestruneBuild.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/${_target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${_target}.rc APPEND PROPERTY OBJECT_DEPENDS
    ${KESTRUNE_RAD_RES_DIR}/splash.bmp ${KESTRUNE_RAD_RES_DIR}/kestrune.ico ${KESTRUNE_RAD_RES_DIR}/options.ico)
  target_compile_definitions(${_target} PRIVATE KESTRUNE_RAD_REGISTRY_MAJOR=${_major} UNICODE _UNICODE)
  target_link_libraries(${_target} PRIVATE KestrunePackageUsage)
  # The IDE loads packages by file name; ".bpl" as its own packages have.
  set_target_properties(${_target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${_name} SUFFIX ".bpl"
    KESTRUNE_RAD_REGISTRY_VERSION ${regversion}
    KESTRUNE_RAD_PACKAGE_NAME ${_name}
    KESTRUNE_RAD_REQUIRES "rtl${_number};vcl${_number};designide${_number}")
  kestrune_rad_output(${_target})
  # Shipped with the mingw runtime DLLs it imports; the stand-in for the
  # IDE's own packages is not shipped.
  kestrune_dist(${_target} SUBDIR radstudio/${_name})
  kestrune_dist_files(radstudio/${_name} ${KESTRUNE_RAD_PACKAGE_RUNTIME_DLLS})
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_RAD_PACKAGES ${_target})
endfunction()
