# Copies SRC (the project's resources/) into DST when it exists.
file(MAKE_DIRECTORY "${DST}")
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DST}")
endif()
