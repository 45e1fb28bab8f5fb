# Installation of the manual page and the Debian package.
#   cmake --install build --prefix DIR   installs bin/unitsplit and share/man/man1/unitsplit.1.gz
#   packaging/build-deb.sh DIR           builds DIR/unitsplit_<version>-<revision>_<arch>.deb
# The package adds share/doc/unitsplit (copyright, changelogs), which a user
# install into a prefix leaves out.

include(GNUInstallDirs)

find_program(UNITSPLIT_GZIP gzip REQUIRED)
mark_as_advanced(UNITSPLIT_GZIP)

# Compressed as Debian policy asks: best compression and no name or time
# stamp in the header, so that the same text always gives the same bytes.
set(UNITSPLIT_COMPRESSED_DIR ${PROJECT_BINARY_DIR}/compressed)
function(unitsplit_compress source name)
  set(output ${UNITSPLIT_COMPRESSED_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${UNITSPLIT_COMPRESSED_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${UNITSPLIT_COMPRESSED_DIR}/${name}
    COMMAND ${UNITSPLIT_GZIP} -9nf ${UNITSPLIT_COMPRESSED_DIR}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY UNITSPLIT_COMPRESSED_FILES ${output})
endfunction()

unitsplit_compress(${PROJECT_SOURCE_DIR}/man/unitsplit.1 unitsplit.1)
unitsplit_compress(${PROJECT_SOURCE_DIR}/CHANGELOG changelog)
unitsplit_compress(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian changelog.Debian)
get_property(compressed GLOBAL PROPERTY UNITSPLIT_COMPRESSED_FILES)
add_custom_target(compressed_docs ALL DEPENDS ${compressed})

# man-db reads a compressed page, and finds it from PATH: with DIR/bin on
# PATH, `man unitsplit` shows DIR/share/man/man1/unitsplit.1.gz.
install(FILES ${UNITSPLIT_COMPRESSED_DIR}/unitsplit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES
    ${PROJECT_SOURCE_DIR}/packaging/copyright
    ${UNITSPLIT_COMPRESSED_DIR}/changelog.gz
    ${UNITSPLIT_COMPRESSED_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/unitsplit
  COMPONENT debian_docs EXCLUDE_FROM_ALL)

# A stripped install (the package's) also drops the sections that only name
# the compiler, as Debian's own stripping does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:unitsplit>\"
                    RESULT_VARIABLE unitsplit_objcopy_status)
    if(NOT unitsplit_objcopy_status EQUAL 0)
      message(FATAL_ERROR \"objcopy could not remove the .comment and .note sections\")
    endif()
  endif()")

set(UNITSPLIT_MAINTAINER "unitsplit maintainers <maintainers@users.noreply.c-seed-afc41d5d.example>"
    CACHE STRING "Maintainer named in the Debian package")
set(UNITSPLIT_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the package version")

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
# The default component (program and manual page), then the documents only
# the package carries.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian_docs;/")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${UNITSPLIT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${UNITSPLIT_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "unitsplit reads a fixed-form Fortran source file, named as an operand or\n\
on standard input, and writes every program unit (subroutine, function,\n\
main program, block data) into a file of its own, named after the unit,\n\
echoing the name of each file it creates.")
# CPACK_DEBIAN_PACKAGE_ARCHITECTURE is left unset: CPack asks dpkg for it.

find_program(UNITSPLIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(UNITSPLIT_DPKG_SHLIBDEPS)
if(UNITSPLIT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12)")
endif()

include(CPack)
