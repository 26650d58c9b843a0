# The plug-in's JSON description. Used by the build and, in script mode, by
# the test that writes it from settings holding characters JSON must escape.

# A CMake string as a JSON string: quoted, with the characters JSON does not
# allow bare escaped.
function(_kestrune_json_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  foreach(_code RANGE 1 31)
    string(ASCII ${_code} _char)
    math(EXPR _hex "${_code}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${_hex}" 2 -1 _hex)
    if(_code LESS 16)
      set(_hex "0${_hex}")
    endif()
    string(REPLACE "${_char}" "\\u00${_hex}" text "${text}")
  endforeach()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# kestrune_qtc_json(<out file> <host version code> <Core dependency version> <release>)
# Takes KESTRUNE_COPYRIGHT, KESTRUNE_LICENSE_URL and KESTRUNE_HOME_URL from
# the caller. CMake's JSON support lays out the object (keys sorted).
function(kestrune_qtc_json out code core_dep release)
  set(_core "{}")
  if(code GREATER_EQUAL 150000)
    string(JSON _core SET "${_core}" Id "\"core\"")
  else()
    string(JSON _core SET "${_core}" Name "\"Core\"")
  endif()
  string(JSON _core SET "${_core}" Version "\"${core_dep}\"")
  string(JSON _deps SET "[]" 0 "${_core}")
  if(code LESS 70000)
    string(JSON _deps SET "${_deps}" 1 "{ \"Name\": \"ProjectExplorer\", \"Version\": \"${core_dep}\" }")
  endif()

  set(_json "{}")
  set(_settings Copyright KESTRUNE_COPYRIGHT License KESTRUNE_LICENSE_URL Url KESTRUNE_HOME_URL)
  while(_settings)
    list(POP_FRONT _settings _key _var)
    _kestrune_json_string(_value "${${_var}}")
    string(JSON _json SET "${_json}" ${_key} "${_value}")
    # What a JSON reader gets back must be the setting itself.
    string(JSON _back GET "${_json}" ${_key})
    if(NOT _back STREQUAL "${${_var}}")
      message(FATAL_ERROR "${_var} does not survive in the plug-in's JSON description: '${${_var}}'")
    endif()
  endwhile()
  string(JSON _json SET "${_json}" Dependencies "${_deps}")
  string(JSON _json SET "${_json}" Description "\"Find memory leaks, GDI, USER32 and handles leaks\"")
  string(JSON _json SET "${_json}" Name "\"Kestrune\"")
  string(JSON _json SET "${_json}" Vendor "\"Haldrovin\"")
  if(code GREATER_EQUAL 120000)
    string(JSON _json SET "${_json}" Id "\"kestrune\"")
    string(JSON _json SET "${_json}" VendorId "\"haldrovin\"")
  endif()
  string(JSON _json SET "${_json}" Version "\"${release}\"")
  # Rewritten only when it changes, so moc does not run again for nothing.
  # (Written as it is: a setting may hold anything, @ and ${} included.)
  set(_old "")
  if(EXISTS "${out}")
    file(READ "${out}" _old)
  endif()
  if(NOT _old STREQUAL "${_json}\n")
    file(WRITE "${out}" "${_json}\n")
  endif()
endfunction()

# Script mode, for the test:
#   cmake -DOUT=<file> -DCODE=<host version code> -DCORE_DEP=<version> -DRELEASE=<number>
#         -DKESTRUNE_COPYRIGHT=... -DKESTRUNE_LICENSE_URL=... -DKESTRUNE_HOME_URL=... -P KestruneJson.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kestrune_qtc_json("${OUT}" ${CODE} ${CORE_DEP} ${RELEASE})
endif()
