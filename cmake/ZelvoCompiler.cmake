# Warnings, sanitizers and fuzzing flags shared by every target.

set(ZELVO_WARNINGS -Wall -Wextra -Wno-missing-field-initializers -Wno-cast-function-type)
if(ZELVO_WERROR)
  list(APPEND ZELVO_WARNINGS -Werror)
endif()
add_compile_options(${ZELVO_WARNINGS})

if(ZELVO_SANITIZE)
  # float-cast-overflow is not part of GCC's "undefined" group: a double out of
  # an integer's range (a timing, a line number from Python) must be caught too.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

if(ZELVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZELVO_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
endif()
