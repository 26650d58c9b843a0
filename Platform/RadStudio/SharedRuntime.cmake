# The RAD Studio package, the stand-in DLL for the IDE's rtl/vcl/designide and
# the test IDE throw C++ exceptions at each other (the package lets platform
# exceptions reach the IDE). On i686 (DWARF-2 unwinding) that only works when
# every module uses the one shared libgcc_s/libstdc++, so these targets drop the
# toolchain's "-static -static-libgcc -static-libstdc++" and the mingw runtime
# DLLs are copied beside them.

# kestrune_shared_cxx_runtime()
# Call at the top of a directory's CMakeLists.txt: every target linked in that
# directory (and its sub-directories) uses the shared C++ runtime. The linker
# flags are directory-scoped variables, so other folders keep the static default.
macro(kestrune_shared_cxx_runtime)
  foreach(_kind EXE SHARED MODULE)
    string(REPLACE "-static-libgcc" "" CMAKE_${_kind}_LINKER_FLAGS "${CMAKE_${_kind}_LINKER_FLAGS}")
    string(REPLACE "-static-libstdc++" "" CMAKE_${_kind}_LINKER_FLAGS "${CMAKE_${_kind}_LINKER_FLAGS}")
    string(REPLACE "-static" "" CMAKE_${_kind}_LINKER_FLAGS "${CMAKE_${_kind}_LINKER_FLAGS}")
    string(APPEND CMAKE_${_kind}_LINKER_FLAGS " -shared-libgcc")
  endforeach()
endmacro()

# All RAD Studio binaries of a tree live in one directory, so the package finds
# the stand-in DLL and the runtime DLLs the way it finds the IDE's packages:
# beside the executable that loads it.
set(KESTRUNE_RAD_BIN_DIR ${CMAKE_BINARY_DIR}/RadStudio CACHE INTERNAL "")

# kestrune_rad_output(<target>...): put targets into KESTRUNE_RAD_BIN_DIR.
function(kestrune_rad_output)
  foreach(_t IN LISTS ARGN)
    set_target_properties(${_t} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${KESTRUNE_RAD_BIN_DIR}
      LIBRARY_OUTPUT_DIRECTORY ${KESTRUNE_RAD_BIN_DIR})
  endforeach()
endfunction()

# The mingw runtime DLLs the shared-runtime targets import, copied once per tree.
function(kestrune_rad_copy_runtime)
  if(TARGET kestrune_rad_runtime)
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_triple x86_64-w64-mingw32)
    set(_gcc_s libgcc_s_seh-1.dll)
  else()
    set(_triple i686-w64-mingw32)
    set(_gcc_s libgcc_s_dw2-1.dll)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE _stdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_gcc_s}
    OUTPUT_VARIABLE _gcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(_pthread /usr/${_triple}/lib/libwinpthread-1.dll)
  set(_outs)
  foreach(_dll ${_stdcxx} ${_gcc} ${_pthread})
    if(NOT EXISTS ${_dll})
      message(FATAL_ERROR "mingw runtime DLL not found: ${_dll}")
    endif()
    get_filename_component(_name ${_dll} NAME)
    add_custom_command(OUTPUT ${KESTRUNE_RAD_BIN_DIR}/${_name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUNE_RAD_BIN_DIR}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_dll} ${KESTRUNE_RAD_BIN_DIR}/${_name}
      DEPENDS ${_dll} VERBATIM)
    list(APPEND _outs ${KESTRUNE_RAD_BIN_DIR}/${_name})
  endforeach()
  add_custom_target(kestrune_rad_runtime ALL DEPENDS ${_outs})
endfunction()
