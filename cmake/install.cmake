# What "cmake --install" puts in place, and the Debian package "cpack -G DEB" makes
# of the same: the program and its PC-link companion, the manual page quillbox(1),
# the README and the example label sets.
include(GNUInstallDirs)

install(TARGETS quillbox quillbox-pclink RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages go in gzipped (-n: no name or time stamp, so the same page gives
# the same bytes), as Debian's policy wants them.
find_program(QB_GZIP gzip REQUIRED)
set(qb_man_pages)
# The package's change log goes the same way.
set(qb_gzipped)
foreach(file quillbox.1 quillbox-pclink.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/gz/${file}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gz
    COMMAND ${QB_GZIP} -9nc ${CMAKE_SOURCE_DIR}/doc/${file} > ${CMAKE_BINARY_DIR}/gz/${file}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/${file} VERBATIM)
  list(APPEND qb_gzipped ${CMAKE_BINARY_DIR}/gz/${file}.gz)
endforeach()
add_custom_target(gzipped_docs ALL DEPENDS ${qb_gzipped})
install(FILES ${CMAKE_BINARY_DIR}/gz/quillbox.1.gz ${CMAKE_BINARY_DIR}/gz/quillbox-pclink.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/command-files.md
  ${CMAKE_SOURCE_DIR}/doc/copyright
  ${CMAKE_BINARY_DIR}/gz/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The label sets as the source has them; what a run in the source folder left there
# (job files, working copies) stays out.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quillbox/examples
  PATTERN "quillbox.job" EXCLUDE
  PATTERN "*.TMP" EXCLUDE
  PATTERN "*.tmp" EXCLUDE
  PATTERN "__pycache__" EXCLUDE)

set(CPACK_PACKAGE_NAME quillbox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Quillbox developers <quillbox@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "label printing for ZPL, DPL, SBPL and other label printers")
# One string (a list of strings would reach the package joined by ';'), its lines
# short enough for the package's description.
set(CPACK_PACKAGE_DESCRIPTION "Quillbox prints labels from label headers and printer templates,\n\
interactively in a terminal window or from command files, to a job file or\n\
a printer port (serial, parallel, network printer or print queue).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries the programs link decide the dependencies (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The preview draws its text with DejaVu Sans Condensed.
if(QUILLBOX_PREVIEW_BUILT)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-extra")
endif()
# The programs go in without their debugging information.
set(CPACK_STRIP_FILES ON)
include(CPack)
