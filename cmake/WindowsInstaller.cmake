# The Windows installer, relaypanel-<version>-windows-x64.msi, built by wixl (msitools)
# from packaging/windows/relaypanel.wxs with the ZIP's set of files: the three programs and
# README.txt. Not part of the default build: `cmake --build --preset windows --target msi`.
find_program(RELAY_WIXL wixl)
if(NOT RELAY_WIXL)
  message(STATUS "wixl not found: no target msi (scripts/deps.sh run windows installs it)")
  return()
endif()

set(relay_msi ${CMAKE_BINARY_DIR}/relaypanel-${PROJECT_VERSION}-windows-x64.msi)
set(relay_msi_stage ${CMAKE_BINARY_DIR}/msi-stage)
set(relay_wxs ${PROJECT_SOURCE_DIR}/packaging/windows/relaypanel.wxs)
# wixl reads the sources by names relative to its working folder: the files are staged.
add_custom_command(
  OUTPUT ${relay_msi}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${relay_msi_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${relay_msi_stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:relaypanel> $<TARGET_FILE:relayctl>
          $<TARGET_FILE:relaysim> ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
          ${relay_icon} ${relay_msi_stage}
  COMMAND ${CMAKE_COMMAND} -E chdir ${relay_msi_stage} ${RELAY_WIXL} --arch x64 --define Version=${PROJECT_VERSION}
          --define IconFile=relaypanel.ico --define ReadmeFile=README.txt
          --output ${relay_msi} ${relay_wxs}
  DEPENDS relaypanel relayctl relaysim ${relay_wxs} ${relay_icon}
          ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
  COMMENT "Building the installer with wixl"
  VERBATIM)
add_custom_target(msi DEPENDS ${relay_msi})
