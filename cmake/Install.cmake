# Installation layout and the Debian package (cpack -G DEB).
# On Windows the package is a portable folder: the programs at its top, beside a README.
if(WIN32)
  set(CMAKE_INSTALL_BINDIR .)
endif()
include(GNUInstallDirs)

# Hardening for every optimised ELF build, which is what gets packaged: checked string and
# memory functions, stack protection, and a read-only relocation table bound at start.
# Not for Debug (fortify needs optimisation) nor under the sanitizers or libFuzzer.
option(RELAYPANEL_HARDENING "Build optimised programs with the usual hardening flags" ON)
if(RELAYPANEL_HARDENING AND UNIX AND NOT APPLE AND NOT RELAYPANEL_SANITIZE
   AND NOT RELAYPANEL_FUZZ)
  set(relay_optimised $<NOT:$<CONFIG:Debug>>)
  target_compile_options(relay_options INTERFACE
    $<${relay_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>
    -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
  target_link_options(relay_options INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()

# Installs a program to bin/. When the install strips (cpack does), the compilers' notes in
# .comment go too, as Debian's own packages do.
find_program(RELAY_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
function(relay_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(UNIX AND RELAY_OBJCOPY)
    set(file "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\")
        execute_process(COMMAND \"${RELAY_OBJCOPY}\" --remove-section=.comment
                                --remove-section=.note \"\${installed}\"
                        RESULT_VARIABLE failed)
        if(failed)
          message(FATAL_ERROR \"objcopy could not clean \${installed}\")
        endif()
      endif()")
  endif()
endfunction()

foreach(program relaypanel relayctl relaysim relaybridge)
  if(TARGET ${program})
    relay_install_program(${program})
  endif()
endforeach()

if(UNIX)
  set(relay_packaging ${PROJECT_SOURCE_DIR}/packaging)

  # The desktop entry starts the window: only with the window.
  if(TARGET relaypanel)
    install(FILES ${relay_packaging}/relaypanel.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${relay_packaging}/relaypanel.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    # PNG sizes too: a desktop without Qt's SVG plugin or an SVG loader still shows the icon.
    foreach(size 16 22 24 32 48 64 128 256)
      install(FILES ${relay_packaging}/icons/relaypanel-${size}.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              RENAME relaypanel.png)
    endforeach()
  endif()

  # The tools' shell completions, where bash-completion and zsh look for them.
  foreach(tool relayctl relaysim relaybridge)
    if(TARGET ${tool})
      install(FILES ${relay_packaging}/completions/${tool}.bash
              DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
      install(FILES ${relay_packaging}/completions/_${tool}
              DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
    endif()
  endforeach()

  # Man pages, compressed as Debian ships them.
  set(relay_pages relayctl.1 relaysim.1)
  if(TARGET relaypanel)
    list(APPEND relay_pages relaypanel.1)
  endif()
  if(TARGET relaybridge)
    list(APPEND relay_pages relaybridge.1)
    install(FILES ${relay_packaging}/relaybridge.service DESTINATION lib/systemd/system)
    install(FILES ${relay_packaging}/relaybridge.ini DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  endif()
  find_program(RELAY_GZIP gzip)
  set(relay_page_files)
  foreach(page IN LISTS relay_pages)
    if(RELAY_GZIP)
      set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
      add_custom_command(
        OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E copy ${relay_packaging}/${page} ${CMAKE_BINARY_DIR}/man/${page}
        COMMAND ${RELAY_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/man/${page}
        DEPENDS ${relay_packaging}/${page}
        COMMENT "Compressing the ${page} man page"
        VERBATIM)
      list(APPEND relay_page_files ${out})
    else()
      list(APPEND relay_page_files ${relay_packaging}/${page})
    endif()
  endforeach()
  add_custom_target(relay_man_pages ALL DEPENDS ${relay_page_files})
  install(FILES ${relay_page_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${relay_packaging}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The package's changelog, compressed as Debian ships it.
  if(RELAY_GZIP)
    set(changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
    add_custom_command(
      OUTPUT ${changelog}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
      COMMAND ${RELAY_GZIP} -9 -n -c ${relay_packaging}/changelog > ${changelog}
      DEPENDS ${relay_packaging}/changelog
      COMMENT "Compressing the changelog")
    add_custom_target(relay_changelog ALL DEPENDS ${changelog})
    install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()

# Packages.
set(RELAYPANEL_MAINTAINER "relaypanel developers <relaypanel@example.org>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME relaypanel)
set(CPACK_PACKAGE_VENDOR "relaypanel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RELAYPANEL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Window and command line for an eight-relay network power controller")
# Lines of at most 80 columns, as Debian's tools expect.
set(CPACK_PACKAGE_DESCRIPTION
    "relaypanel watches and switches the eight relay outputs and reads the eight\n\
inputs of a network power controller over UDP. The package holds the window\n\
(relaypanel), a command line for scripts (relayctl), a controller simulator\n\
(relaysim) and a bridge to an MQTT broker (relaybridge).")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}")

if(WIN32)
  # relaypanel-<version>-windows-x64.zip holds one folder of that name: the three
  # programs and README.txt. The window's settings file lands where it is started.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RELAYPANEL_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps (dpkg-dev) derives the run-time packages from the programs themselves:
  # the Qt 6 widget libraries and libjpeg62-turbo for the window, libc and libstdc++ for all.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(TARGET relaypanel)
    # The window is laid out for IPA Gothic (other fonts clip its lines); Web Control hands
    # the address to xdg-open.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  endif()
endif()

include(CPack)
