# The interpreters the modules build against.
#
#   ZELVO_PYTHON     the CPython the analysis modules, OS helpers and launchers
#                    use: pyenv's 3.12.1 unless the cache variable says otherwise.
#   ZELVO_QT_PYTHON  the interpreter that has PyQt6 (Debian's python3).
#
# zelvo_python_config(<prefix> <interpreter>) reads <prefix>_INCLUDE_DIR,
# <prefix>_EXT_SUFFIX, <prefix>_LIBRARY and <prefix>_VERSION from the interpreter.
#
# zelvo_python_module(<target> NAME <dotted.name> [QT] [DESTINATION <dir>] SOURCES ...)
# builds an extension module into the package directory (or <dir>, for
# test-only modules) under its dotted name. The global property
# ZELVO_PACKAGE_MODULES lists the targets of those the analysis interpreter
# imports from the package.

if(NOT ZELVO_PYTHON)
  execute_process(COMMAND pyenv prefix 3.12.1 OUTPUT_VARIABLE _prefix
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT EXISTS "${_prefix}/bin/python3.12")
    message(FATAL_ERROR "pyenv 3.12.1 not found; set ZELVO_PYTHON to a CPython 3.12 interpreter")
  endif()
  set(ZELVO_PYTHON "${_prefix}/bin/python3.12" CACHE FILEPATH "CPython for the analysis modules")
endif()
set(ZELVO_QT_PYTHON "/usr/bin/python3" CACHE FILEPATH "Interpreter that has PyQt6")

function(zelvo_python_config prefix interpreter)
  execute_process(
    COMMAND "${interpreter}" -c "import sys, sysconfig as s; v = s.get_config_var; print(s.get_paths()['include'] + ';' + v('EXT_SUFFIX') + ';' + v('LIBDIR') + '/' + v('LDLIBRARY') + ';' + '%d.%d' % sys.version_info[:2])"
    OUTPUT_VARIABLE _out OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot query ${interpreter}")
  endif()
  list(GET _out 0 _inc)
  list(GET _out 1 _suffix)
  list(GET _out 2 _lib)
  list(GET _out 3 _ver)
  set(${prefix}_INCLUDE_DIR "${_inc}" PARENT_SCOPE)
  set(${prefix}_EXT_SUFFIX "${_suffix}" PARENT_SCOPE)
  set(${prefix}_LIBRARY "${_lib}" PARENT_SCOPE)
  set(${prefix}_VERSION "${_ver}" PARENT_SCOPE)
endfunction()

zelvo_python_config(ZELVO_PY "${ZELVO_PYTHON}")
message(STATUS "Analysis modules build against Python ${ZELVO_PY_VERSION} (${ZELVO_PYTHON})")

# Interface target for code that includes Python.h of the analysis interpreter.
add_library(zelvo_python_headers INTERFACE)
target_include_directories(zelvo_python_headers SYSTEM INTERFACE ${ZELVO_PY_INCLUDE_DIR})

# Interface target for native test programs that embed the interpreter.
add_library(zelvo_python_embed INTERFACE)
target_link_libraries(zelvo_python_embed INTERFACE zelvo_python_headers ${ZELVO_PY_LIBRARY})

function(zelvo_python_module target)
  cmake_parse_arguments(ARG "QT" "NAME;DESTINATION" "SOURCES" ${ARGN})
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION "${ZELVO_PKG_DIR}")
  endif()
  string(REPLACE "." ";" _parts "${ARG_NAME}")
  list(POP_BACK _parts _leaf)
  string(REPLACE ";" "/" _subdir "${_parts}")
  add_library(${target} MODULE ${ARG_SOURCES})
  if(ARG_QT)
    zelvo_python_config(_QTPY "${ZELVO_QT_PYTHON}")
    target_include_directories(${target} SYSTEM PRIVATE ${_QTPY_INCLUDE_DIR})
    set(_suffix "${_QTPY_EXT_SUFFIX}")
  else()
    target_link_libraries(${target} PRIVATE zelvo_python_headers)
    set(_suffix "${ZELVO_PY_EXT_SUFFIX}")
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "${_suffix}" OUTPUT_NAME "${_leaf}"
    LIBRARY_OUTPUT_DIRECTORY "${ARG_DESTINATION}/${_subdir}")
  if(NOT ARG_QT AND ARG_DESTINATION STREQUAL ZELVO_PKG_DIR)
    set_property(GLOBAL APPEND PROPERTY ZELVO_PACKAGE_MODULES ${target})
  endif()
endfunction()
include(ZelvoClasses)
