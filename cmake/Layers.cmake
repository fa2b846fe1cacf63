# Which folders a target's code may include from. No target has the project root on its
# include path: each one names the folders it owns, and sees those of the targets it links,
# so an #include across a layer the build does not link fails to compile.
#
#   relay_expose(<target> <folder>...)
#
# makes build/include/<target>/ a folder holding one symbolic link per named folder,
# under the folder's own path ("device" -> device/, "ui/qt" -> ui/qt/), and gives it as
# the target's include directory: PUBLIC for a library, PRIVATE for a program. A folder
# may also be written <path>=<folder>, to be included as <path>/... ("support=tests/support").
# Includes keep their spelling from the root: "device/UdpLink.h".
function(relay_expose target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Links removed from the list must not linger from an earlier configure (the removal
  # deletes the links, never what they point to).
  file(REMOVE_RECURSE ${root})
  foreach(entry IN LISTS ARGN)
    if(entry MATCHES "^([^=]+)=(.+)$")
      set(path ${CMAKE_MATCH_1})
      set(folder ${CMAKE_MATCH_2})
    else()
      set(path ${entry})
      set(folder ${entry})
    endif()
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "relay_expose(${target}): no folder ${folder} in the source tree")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${path} SYMBOLIC RESULT failed)
    if(failed)
      message(FATAL_ERROR "relay_expose(${target}): cannot link ${root}/${path} to "
                          "${PROJECT_SOURCE_DIR}/${folder}: ${failed}")
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
