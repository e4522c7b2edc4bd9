# Installation and the package files: the public headers, the shared
# library (with its SONAME), lvcam and its man page, a CMake package giving
# Lumenvista::hd, the pkg-config file lumenvista-hd.pc, and the udev rule
# that lets the user at the seat open the camera's nodes.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LUMENVISTA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/LumenvistaHD)

# Clients see the target as Lumenvista::hd.
set_target_properties(lumenvista_hd PROPERTIES EXPORT_NAME hd)

install(TARGETS lumenvista_hd EXPORT LumenvistaHDTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
    NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/lumenvista/hdcam.h
              ${CMAKE_CURRENT_SOURCE_DIR}/include/lumenvista/hdcam_ext.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumenvista COMPONENT development)

# udev reads rules from lib/udev/rules.d under /usr, whatever the library
# directory is called.
set(LUMENVISTA_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "where the camera's udev rule is installed, under the prefix unless absolute")
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/70-lumenvista-hd.rules
  DESTINATION ${LUMENVISTA_UDEV_RULES_DIR} COMPONENT runtime)

if(TARGET lvcam)
  # The installed program finds the installed library wherever the prefix is.
  file(RELATIVE_PATH lumenvista_bin_to_lib
       ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(lvcam PROPERTIES INSTALL_RPATH "$ORIGIN/${lumenvista_bin_to_lib}")
  install(TARGETS lvcam RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/lvcam.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()

install(EXPORT LumenvistaHDTargets NAMESPACE Lumenvista::
  FILE LumenvistaHDTargets.cmake DESTINATION ${LUMENVISTA_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LumenvistaHDConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/LumenvistaHDConfig.cmake
  INSTALL_DESTINATION ${LUMENVISTA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/LumenvistaHDConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LumenvistaHDConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/LumenvistaHDConfigVersion.cmake
  DESTINATION ${LUMENVISTA_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place (pcfiledir), so
# that `cmake --install --prefix` and a moved prefix both work.
set(LUMENVISTA_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(LUMENVISTA_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH lumenvista_pc_up /prefix/${LUMENVISTA_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" lumenvista_pc_up "${lumenvista_pc_up}")
  set(LUMENVISTA_PC_PREFIX "\${pcfiledir}/${lumenvista_pc_up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
    set(LUMENVISTA_PC_${kind} ${CMAKE_INSTALL_${kind}})
  else()
    set(LUMENVISTA_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumenvista-hd.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/lumenvista-hd.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lumenvista-hd.pc
  DESTINATION ${LUMENVISTA_PC_DIR} COMPONENT development)
