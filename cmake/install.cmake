# cmake --install: the libraries, their headers as <zipkit/...>, the tool and its manual page,
# a CMake package (find_package(zipkit CONFIG) -> zipkit::zipkit) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS zipkit_static zipkit_shared EXPORT zipkitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${ZIPKIT_PUBLIC_INCLUDE}/zipkit DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET zipkit)
  install(TARGETS zipkit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The tool's manual page where the tree has one, else a short page that points to the README.
find_file(ZIPKIT_MAN_PAGE zipkit.1 PATHS ${CMAKE_CURRENT_SOURCE_DIR}/docs ${CMAKE_CURRENT_SOURCE_DIR}/man
          ${CMAKE_CURRENT_SOURCE_DIR}/cli NO_DEFAULT_PATH)
if(NOT ZIPKIT_MAN_PAGE)
  set(ZIPKIT_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/zipkit.1)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zipkit.1.in ${ZIPKIT_MAN_PAGE} @ONLY)
endif()
install(FILES ${ZIPKIT_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(ZIPKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zipkit)
install(EXPORT zipkitTargets NAMESPACE zipkit:: DESTINATION ${ZIPKIT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zipkitConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/zipkitConfig.cmake
                              INSTALL_DESTINATION ${ZIPKIT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zipkitConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zipkitConfig.cmake
        ${CMAKE_CURRENT_BINARY_DIR}/zipkitConfigVersion.cmake DESTINATION ${ZIPKIT_CMAKE_DIR})

# The pkg-config file finds the prefix from where it lies, so --prefix at install time holds.
file(RELATIVE_PATH ZIPKIT_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zipkit.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zipkit.pc
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zipkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
