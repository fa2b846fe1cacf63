# The resources every Windows program of the project carries: the icon, made at build time
# from packaging/relaypanel.svg, and a version resource from the project's version. The
# window adds its manifest and its logo (ui/win32/CMakeLists.txt).
find_program(RELAY_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(RELAY_ICOTOOL icotool REQUIRED)

# The sizes Windows picks from: 16 and 32 (small and big icons at 96 dpi), 24 and 48 for
# 150 % and Explorer, 64 and 128 for large views, 256 (stored as PNG) for the largest.
set(relay_icon ${CMAKE_BINARY_DIR}/icons/relaypanel.ico)
set(relay_icon_pngs)
foreach(size 16 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/relaypanel-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
    COMMAND ${RELAY_RSVG_CONVERT} --width ${size} --height ${size} --format png
            --output ${png} ${PROJECT_SOURCE_DIR}/packaging/relaypanel.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/relaypanel.svg
    COMMENT "Rendering the ${size}-pixel icon"
    VERBATIM)
  list(APPEND relay_icon_pngs ${png})
endforeach()
list(POP_BACK relay_icon_pngs relay_icon_256)
add_custom_command(
  OUTPUT ${relay_icon}
  COMMAND ${RELAY_ICOTOOL} --create --output ${relay_icon} ${relay_icon_pngs}
          --raw=${relay_icon_256}
  DEPENDS ${relay_icon_pngs} ${relay_icon_256}
  COMMENT "Making the Windows icon"
  VERBATIM)
add_custom_target(relay_icon DEPENDS ${relay_icon})

# The copyright line of the licence, word for word.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE relay_copyright REGEX "^Copyright " LIMIT_COUNT 1)

# relay_windows_resources(TARGET DESCRIPTION [MANIFEST file] [EXTRA rc-lines...]): compiles
# the icon and the version resource (and the manifest and extra lines when given) into
# TARGET.
function(relay_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "MANIFEST" "EXTRA")
  set(RELAY_TARGET_FILE ${target}.exe)
  set(RELAY_DESCRIPTION ${description})
  set(RELAY_COPYRIGHT ${relay_copyright})
  set(RELAY_ICON ${relay_icon})
  set(RELAY_EXTRA "")
  if(arg_MANIFEST)
    # 1 is the process's manifest, 24 the manifest resource type.
    string(APPEND RELAY_EXTRA "1 24 \"${arg_MANIFEST}\"\n")
  endif()
  foreach(line IN LISTS arg_EXTRA)
    string(APPEND RELAY_EXTRA "${line}\n")
  endforeach()
  set(script ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  set_source_files_properties(${script} TARGET_DIRECTORY ${target} PROPERTIES
                              OBJECT_DEPENDS "${relay_icon};${arg_MANIFEST}"
                              INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
  add_dependencies(${target} relay_icon)
endfunction()
