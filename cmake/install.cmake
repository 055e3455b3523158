# Installation and the Debian package.
#
#   cmake --install BUILD --prefix P   P/bin/velko, P/bin/velko-lha (velko runs
#                                      the velko-lha of its own folder),
#                                      P/share/man/man1/velko.1, velko-lha.1,
#                                      P/share/man/man5/velko.toml.5,
#                                      the same under P/share/man/ja/,
#                                      P/share/locale/ja/LC_MESSAGES/velko.mo
#                                      (cmake/catalogue.cmake),
#                                      P/share/bash-completion/completions/velko,
#                                      P/share/doc/velko/ (README, README.ja,
#                                      copyright, changelog)
#   cpack -G DEB                       velko_VERSION_ARCH.deb of the same files
#                                      under /usr
#
# mkset, the test tools and the benchmarks are not installed. Nothing of the
# source or build tree is read at run time; the one file from outside that
# velko reads is GNU Unifont (for screenshots), which the Debian package
# unifont provides at /usr/share/unifont/unifont.hex: the package recommends
# it instead of carrying a copy.
include(GNUInstallDirs)

install(TARGETS velko RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velko-lha)
  install(TARGETS velko-lha RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
set(velko_top ${CMAKE_CURRENT_LIST_DIR}/..)
install(FILES ${velko_top}/man/velko.1 ${velko_top}/man/velko-lha.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${velko_top}/man/velko.toml.5
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# The Japanese pages, found by man under a Japanese locale.
install(FILES ${velko_top}/man/ja/velko.1 ${velko_top}/man/ja/velko-lha.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
install(FILES ${velko_top}/man/ja/velko.toml.5
        DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man5)
install(FILES ${velko_top}/scripts/completion/velko.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velko)
install(FILES ${velko_top}/README.md ${velko_top}/README.ja.md ${velko_top}/doc/copyright
              ${CMAKE_BINARY_DIR}/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package version: the project's, else the version velko prints
# (the VELKO_VERSION definition of the core library).
set(velko_package_version "${PROJECT_VERSION}")
if(velko_package_version STREQUAL "" AND TARGET velko_core)
  get_target_property(velko_core_definitions velko_core INTERFACE_COMPILE_DEFINITIONS)
  foreach(definition IN LISTS velko_core_definitions)
    if(definition MATCHES "^VELKO_VERSION=\"?([^\"]+)\"?$")
      set(velko_package_version "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
if(velko_package_version STREQUAL "")
  message(FATAL_ERROR "install.cmake: no version for the package (project VERSION or VELKO_VERSION)")
endif()

# The one setting of the maintainer: the package's Maintainer field and the
# changelog's signature lines.
set(VELKO_PACKAGE_MAINTAINER "VELKO for Linux developers <velko@invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(VELKO_PACKAGE_VERSION "${velko_package_version}")
configure_file(${velko_top}/doc/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velko)
set(CPACK_PACKAGE_VERSION "${velko_package_version}")
set(CPACK_PACKAGE_VENDOR "VELKO for Linux")
set(CPACK_PACKAGE_CONTACT "${VELKO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "restore files from KOLMA floppy-disk backup sets (PC-98)")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velko)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELKO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link against (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libarchive is loaded when the first archive is read, so dpkg-shlibdeps
# does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13")
# GNU Unifont draws the text of the screenshots (VELKO_SCREENSHOT).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS unifont)
# The long description; the summary above is its first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VELKO is the restore tool of the KOLMA ver 2.xx floppy-disk backup system
for NEC PC-98 computers under MS-DOS. This package runs it on Linux exactly
as it ran under DOS, on an emulated PC-98 machine: DOS drives are host
folders, a floppy drive is a folder of disks (copied folders or disk
images), and the PC-98 screen is drawn in the terminal. It restores the
files with the original selection rules, timestamps, attributes and split
volumes, lists and checks a set, and reports what became of every file.
velko-lha, the LZH extractor that the machine runs as LHA, is included.")
# Debian ships manual pages and the changelog compressed: gzip them in the
# package's staging folder (an install to a prefix keeps them as they are).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/gzip_manpages.cmake)
include(CPack)
