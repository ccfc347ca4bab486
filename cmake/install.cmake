# What "cmake --install" puts in place, and the Debian package "cpack -G DEB" makes
# of the same: the program and its PC-link companion, the manual page quillbox(1),
# the README and the example label sets.
include(GNUInstallDirs)

install(TARGETS quillbox quillbox-pclink RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/quillbox.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
set(CPACK_PACKAGE_CONTACT "Quillbox developers <quillbox@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "label printing for ZPL, DPL, SBPL and other label printers")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillbox prints labels from label headers and printer templates, interactively in a\n"
  "terminal window or from command files, to a job file or a printer port.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries the programs link decide the dependencies (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
