# Shared CMake functions of the Kestrune build.

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KESTRUNE_BITS 64)
  else()
    set(KESTRUNE_BITS 32)
  endif()
  # Each Windows tree has its own wine prefix; ctest (and anything else that
  # runs a target) goes through this wrapper, which pins WINEPREFIX.
  set(KESTRUNE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(KESTRUNE_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
  file(WRITE ${KESTRUNE_WINE_RUN}.tmp
    "#!/bin/sh\n"
    "WINEPREFIX='${KESTRUNE_WINEPREFIX}' WINEARCH=win64 WINEDLLOVERRIDES='mscoree,mshtml=' "
    "exec '${CMAKE_SOURCE_DIR}/tools/wine-run.sh' \"$@\"\n")
  file(CHMOD ${KESTRUNE_WINE_RUN}.tmp PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(RENAME ${KESTRUNE_WINE_RUN}.tmp ${KESTRUNE_WINE_RUN})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRUNE_WINE_RUN})
  # A kernel without 32-bit support runs no 32-bit program, under wine or
  # not: the 32-bit tree's tests then run through qemu's i386 emulator
  # (tools/i386-run.sh; the test command does so). Only where that cannot be
  # had and KESTRUNE_SKIP_32BIT=1 asks for it does the tree build everything,
  # run what needs no wine and report its test programs as skipped (the
  # runner exits 77 for them).
  set(KESTRUNE_PROGRAMS_RUN ON)
  if(KESTRUNE_BITS EQUAL 32)
    execute_process(COMMAND sh -c ". '${CMAKE_SOURCE_DIR}/tools/wine-loader.sh' && wine32_state"
      OUTPUT_VARIABLE _wine32 OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_wine32 STREQUAL "refused")
      if("$ENV{KESTRUNE_SKIP_32BIT}" STREQUAL "1")
        set(KESTRUNE_PROGRAMS_RUN OFF)
        message(WARNING "This machine runs no 32-bit programs and KESTRUNE_SKIP_32BIT=1: the tree's "
          "Windows programs are built, their tests are reported as skipped.")
      else()
        message(STATUS "This machine's kernel runs no 32-bit programs: run this tree's tests through "
          "tools/i386-run.sh (qemu's i386 emulator).")
      endif()
    elseif(NOT _wine32 STREQUAL "runs")
      message(WARNING "wine's 32-bit loader is ${_wine32}: this tree's tests cannot run "
        "(tools/install-deps.sh installs wine, wine64 and wine32:i386).")
    endif()
  endif()
  # Both bitnesses ship into one folder, as they are installed: beside the
  # engine's programs, whose folder must hold both attach helpers.
  set(KESTRUNE_DIST_DIR windows)
  # Warnings kept useful under mingw.
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
else()
  set(KESTRUNE_BITS 64)
  set(KESTRUNE_DIST_DIR linux)
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
  if(KESTRUNE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

# kestrune_add_gtest(<target> SOURCES <src>... [LIBS <lib>...] [NO_MAIN] [PROPERTIES <prop> <value>...])
# NO_MAIN: the sources bring their own main/wmain (add -municode for wmain).
# A GoogleTest executable whose cases are discovered at ctest time (under wine
# for the Windows trees) and named "<target>.<Suite>.<Case>".
function(kestrune_add_gtest target)
  cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(ARG_NO_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock ${ARG_LIBS})
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gmock ${ARG_LIBS})
  endif()
  set(_props)
  if(ARG_PROPERTIES)
    set(_props PROPERTIES ${ARG_PROPERTIES})
  endif()
  if(WIN32 AND NOT KESTRUNE_PROGRAMS_RUN)
    # Its cases cannot even be listed here: one test stands for the program.
    add_test(NAME ${target}.NotRunHere COMMAND ${target})
    set_tests_properties(${target}.NotRunHere PROPERTIES SKIP_RETURN_CODE 77)
    return()
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${target}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    ${_props})
endfunction()

# kestrune_stdcall_import_library(<name> DEF <decorated .def> DLL <dll name>)
# An import library for a standard-call DLL exporting undecorated names,
# made with dlltool from a .def that carries the decorations (ld's own
# --out-implib with --kill-at loses them). Creates the IMPORTED target <name>.
function(kestrune_stdcall_import_library name)
  cmake_parse_arguments(ARG "" "DEF;DLL" "" ${ARGN})
  set(_lib ${CMAKE_CURRENT_BINARY_DIR}/lib${name}.a)
  add_custom_command(OUTPUT ${_lib}
    COMMAND ${CMAKE_DLLTOOL} -d ${ARG_DEF} -D ${ARG_DLL} -k -l ${_lib}
    DEPENDS ${ARG_DEF} VERBATIM)
  add_custom_target(${name}_implib DEPENDS ${_lib})
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${_lib})
  add_dependencies(${name} ${name}_implib)
endfunction()

# kestrune_dist(<target>... [SUBDIR <dir>])
# Ships targets in dist/ (by default dist/windows, both bitnesses side by
# side). The build command installs with --strip: dist/ gets stripped copies,
# the build tree keeps its debug information.
function(kestrune_dist)
  cmake_parse_arguments(ARG "" "SUBDIR" "" ${ARGN})
  if(NOT ARG_SUBDIR)
    set(ARG_SUBDIR ${KESTRUNE_DIST_DIR})
  endif()
  install(TARGETS ${ARG_UNPARSED_ARGUMENTS}
    RUNTIME DESTINATION ${ARG_SUBDIR}
    LIBRARY DESTINATION ${ARG_SUBDIR})
endfunction()

# kestrune_dist_files(<dir> <file>...)
# Ships prebuilt binaries (e.g. runtime DLLs) in dist/<dir>. install(FILES)
# is never stripped by --strip, so an install with --strip strips them here.
function(kestrune_dist_files dir)
  install(FILES ${ARGN} DESTINATION ${dir})
  set(_files)
  foreach(_f IN LISTS ARGN)
    get_filename_component(_n ${_f} NAME)
    list(APPEND _files "\${CMAKE_INSTALL_PREFIX}/${dir}/${_n}")
  endforeach()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(_f ${_files})
        execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${_f}\" RESULT_VARIABLE _rc)
        if(_rc)
          message(FATAL_ERROR \"cannot strip \${_f}\")
        endif()
      endforeach()
    endif()")
endfunction()

# kestrune_program_manifest(<target>...)
# Gives shipped programs the one application manifest (cmake/program), and
# each a test that its binary carries it.
set(KESTRUNE_PROGRAM_RC ${CMAKE_CURRENT_LIST_DIR}/program/KestruneProgram.rc)
set(KESTRUNE_PROGRAM_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/program/KestruneProgram.manifest)
function(kestrune_program_manifest)
  foreach(_t IN LISTS ARGN)
    target_sources(${_t} PRIVATE ${KESTRUNE_PROGRAM_RC})
    set_property(SOURCE ${KESTRUNE_PROGRAM_RC} TARGET_DIRECTORY ${_t}
      APPEND PROPERTY OBJECT_DEPENDS ${KESTRUNE_PROGRAM_MANIFEST})
    add_test(NAME ${_t}.Manifest
      COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/check-pe.py --objdump ${CMAKE_OBJDUMP}
              --file $<TARGET_FILE:${_t}> --any-imports --manifest ${KESTRUNE_PROGRAM_MANIFEST})
  endforeach()
endfunction()

# kestrune_add_pe_check(<test name> <target> [IMPORTS <dll>...] [EXPORTS <"ordinal name">...] [NO_EXPORTS])
# Checks a Windows binary's import table (every imported DLL must be listed,
# case-insensitively) and, when given, its export table exactly.
function(kestrune_add_pe_check name target)
  cmake_parse_arguments(ARG "NO_EXPORTS" "" "IMPORTS;EXPORTS" ${ARGN})
  set(_args --objdump ${CMAKE_OBJDUMP} --file $<TARGET_FILE:${target}>)
  foreach(_i IN LISTS ARG_IMPORTS)
    list(APPEND _args --import ${_i})
  endforeach()
  foreach(_e IN LISTS ARG_EXPORTS)
    list(APPEND _args --export ${_e})
  endforeach()
  if(ARG_NO_EXPORTS)
    list(APPEND _args --no-exports)
  endif()
  add_test(NAME ${name} COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/check-pe.py ${_args})
endfunction()
