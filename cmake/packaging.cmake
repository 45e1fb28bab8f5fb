# Installation of the manual page and the Debian package.
#   cmake --install build --prefix DIR   installs bin/unitsplit and share/man/man1/unitsplit.1
#   cpack -G DEB --config build/CPackConfig.cmake   builds unitsplit_<version>_<arch>.deb

include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/man/unitsplit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(UNITSPLIT_MAINTAINER "unitsplit maintainers <maintainers@users.noreply.c-seed-afc41d5d.example>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME unitsplit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "unitsplit maintainers")
set(CPACK_PACKAGE_CONTACT ${UNITSPLIT_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split fixed-form Fortran source into one file per program unit")
set(CPACK_PACKAGE_INSTALL_DIRECTORY unitsplit)
# A package installs under /usr whatever prefix the build tree was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${UNITSPLIT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "unitsplit reads the name of a fixed-form Fortran source file from standard\n\
input and writes every program unit (subroutine, function, main program,\n\
block data) into a file of its own in the current directory, named after\n\
the unit, echoing the name of each file it creates.")
# CPACK_DEBIAN_PACKAGE_ARCHITECTURE is left unset: CPack asks dpkg for it.

find_program(UNITSPLIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(UNITSPLIT_DPKG_SHLIBDEPS)
if(UNITSPLIT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12)")
endif()

include(CPack)
