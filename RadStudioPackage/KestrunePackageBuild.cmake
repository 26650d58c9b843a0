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

  add_library(${_target} SHARED
    $<TARGET_OBJECTS:KestrunePackageUnits>
    $<TARGET_OBJECTS:KestrunePackageEntries>
    ${KESTRUNE_RAD_PACKAGE_DIR}/KestruneBuild.cpp)
  target_compile_definitions(${_target} PRIVATE KESTRUNE_RAD_REGISTRY_MAJOR=${_major} UNICODE _UNICODE)
  target_link_libraries(${_target} PRIVATE KestrunePackageUsage)
  # The IDE loads packages by file name; ".bpl" as its own packages have.
  set_target_properties(${_target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${_name} SUFFIX ".bpl"
    KESTRUNE_RAD_REGISTRY_VERSION ${regversion}
    KESTRUNE_RAD_PACKAGE_NAME ${_name}
    KESTRUNE_RAD_REQUIRES "rtl${_number};vcl${_number};designide${_number}")
  kestrune_rad_output(${_target})
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_RAD_PACKAGES ${_target})
endfunction()
