# Declared classes of the analysis modules (pysource/common/README.md).
#
# zelvo_declared_classes(<name> DECL <file>)
# runs tools/gen/gen_classes.py on the module's declaration at build time and
# makes:
#   <name>          an INTERFACE target with the generated headers (the
#                   classes as every module sees them); link it to bind them
#   <name>_CPP      (variable) the generated unit, for the declaring module's
#                   own target only
# (<base>_forms.h, also generated, holds the Python forms of the module's
# inline primitives for every module that includes its interface header;
# <base>_classes_probe.h calls every operation through the
# bound tables: for the test that binds every class of every module.)
# The generator writes a depfile of every file the declaration was read from
# (the declarations its uses and binds lines name, the tables it reads), so a
# change in any of them regenerates this one: no second list here.
# <name> also links the classes targets of every declaration it uses or
# binds, read from the declaration once the whole tree is configured
# (_zelvo_link_declarations): a module links its own classes target and has
# the contracts of all it binds. A declaration that names a module the tree
# does not build fails the configuration.
function(zelvo_declared_classes name)
  cmake_parse_arguments(ARG "" "DECL" "" ${ARGN})
  # The generator is the entry point and its package (reader, model, emitters).
  file(GLOB_RECURSE _generator CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tools/gen/classgen/*.py")
  get_filename_component(_decl "${ARG_DECL}" ABSOLUTE)
  get_filename_component(_base "${_decl}" NAME_WE)
  file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${_decl}")
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/classes")
  set(_files "${_out}/${_base}_classes.h" "${_out}/${_base}_classes_impl.h" "${_out}/${_base}_classes.cpp"
             "${_out}/${_base}_classes_probe.h" "${_out}/${_base}_forms.h")
  add_custom_command(OUTPUT ${_files}
    COMMAND "${ZELVO_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/gen/gen_classes.py" "${CMAKE_SOURCE_DIR}" "${_rel}" "${_out}"
            "${_out}/${_base}.d"
    DEPENDS "${CMAKE_SOURCE_DIR}/tools/gen/gen_classes.py" ${_generator} "${_decl}"
    DEPFILE "${_out}/${_base}.d"
    COMMENT "Generating the classes of ${_rel}")
  add_custom_target(${name}_gen DEPENDS ${_files})
  add_library(${name} INTERFACE)
  # The declaration's own directory too: the headers its includes= name.
  get_filename_component(_decl_dir "${_decl}" DIRECTORY)
  target_include_directories(${name} INTERFACE "${_out}" "${_decl_dir}")
  add_dependencies(${name} ${name}_gen)
  set(${name}_CPP "${_out}/${_base}_classes.cpp" PARENT_SCOPE)
  # For the slot probe test (zelvo_every_slot_probe): every declaration of the tree.
  set_property(GLOBAL APPEND PROPERTY ZELVO_DECLARED_CLASSES ${name})
  set_property(GLOBAL APPEND PROPERTY ZELVO_DECLARATIONS "${_rel}")
  set_property(GLOBAL PROPERTY "ZELVO_CLASSES_TARGET_${_rel}" ${name})
  get_property(_linking GLOBAL PROPERTY ZELVO_LINKING_DECLARATIONS)
  if(NOT _linking)
    set_property(GLOBAL PROPERTY ZELVO_LINKING_DECLARATIONS 1)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _zelvo_link_declarations)")
  endif()
endfunction()

# Links each declaration's classes target to those of the declarations it
# uses and binds, as the generator reads them (gen_classes.py --needs), once
# every declaration of the tree is known.
function(_zelvo_link_declarations)
  get_property(_decls GLOBAL PROPERTY ZELVO_DECLARATIONS)
  execute_process(COMMAND "${ZELVO_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/gen/gen_classes.py" --needs "${CMAKE_SOURCE_DIR}"
                          ${_decls}
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Reading the declarations failed:\n${_err}")
  endif()
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_read)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^link ([^ ]+) ([^ ]+)$")
      get_property(_target GLOBAL PROPERTY "ZELVO_CLASSES_TARGET_${CMAKE_MATCH_1}")
      get_property(_other GLOBAL PROPERTY "ZELVO_CLASSES_TARGET_${CMAKE_MATCH_2}")
      if(NOT _other)
        message(FATAL_ERROR "${CMAKE_MATCH_1} uses or binds the module of ${CMAKE_MATCH_2}, which this tree does not build")
      endif()
      target_link_libraries(${_target} INTERFACE ${_other})
    elseif(_line MATCHES "^read (.+)$")
      list(APPEND _read "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_read})
endfunction()

# zelvo_every_slot_probe(<target>)
# gives <target> the generated every_probe.h: the slot probes of every module
# declared anywhere in the tree (each <base>_classes_probe.h), and links it to
# every declaration's classes target. The list is taken when the whole tree
# has been read, so a module declared later joins it without a line here.
function(zelvo_every_slot_probe target)
  file(GLOB_RECURSE _generator CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tools/gen/classgen/*.py")
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/every_probe")
  set(_list "${_out}/declarations.txt")
  add_custom_command(OUTPUT "${_out}/every_probe.h"
    COMMAND "${ZELVO_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/gen/gen_classes.py" --probes "${CMAKE_SOURCE_DIR}" "${_list}"
            "${_out}/every_probe.h" "${_out}/every_probe.d"
    DEPENDS "${CMAKE_SOURCE_DIR}/tools/gen/gen_classes.py" ${_generator} "${_list}"
    DEPFILE "${_out}/every_probe.d"
    COMMENT "Generating the slot probes of every declared module")
  add_custom_target(${target}_every_probe DEPENDS "${_out}/every_probe.h")
  add_dependencies(${target} ${target}_every_probe)
  target_include_directories(${target} PRIVATE "${_out}")
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _zelvo_every_declaration [[${target}]] [[${_list}]])")
endfunction()

function(_zelvo_every_declaration target list)
  get_property(_targets GLOBAL PROPERTY ZELVO_DECLARED_CLASSES)
  get_property(_decls GLOBAL PROPERTY ZELVO_DECLARATIONS)
  target_link_libraries(${target} PRIVATE ${_targets})
  list(JOIN _decls "\n" _text)
  file(CONFIGURE OUTPUT "${list}" CONTENT "${_text}\n")  # rewritten only when it changes
endfunction()
