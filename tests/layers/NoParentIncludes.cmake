# An include that climbs out of its folder ("../app/MainForm.h") is found beside the file
# and so passes by the layers' include directories: none may exist. Run as
#   cmake -DROOT=<source dir> -P NoParentIncludes.cmake
cmake_policy(SET CMP0009 NEW)
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
set(sources "")
foreach(folder IN LISTS folders)
  # Build trees inside the source tree hold generated files and links back into it.
  if(NOT IS_DIRECTORY ${ROOT}/${folder} OR folder MATCHES "^\\."
     OR EXISTS ${ROOT}/${folder}/CMakeCache.txt)
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.cpp
       ${ROOT}/${folder}/*.h)
  list(APPEND sources ${found})
endforeach()
set(climbing "")
foreach(source IN LISTS sources)
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
  foreach(line IN LISTS lines)
    string(APPEND climbing "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(climbing)
  message(FATAL_ERROR "Includes out of their own folder:${climbing}")
endif()
