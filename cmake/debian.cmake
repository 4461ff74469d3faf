# The files of a Debian package where its policy wants them: the manual page and the changelog
# compressed, the copyright file in place of the licence, and the zsh completion where Debian's
# zsh looks for the completions of packages.
find_program(SERIESGEN_GZIP gzip REQUIRED)
# The changelog is dated as Debian's changelogs are (RFC 5322), from the release date.
execute_process(COMMAND date -u -R -d "${SERIESGEN_RELEASE_DATE} 00:00:00"
  OUTPUT_VARIABLE SERIESGEN_RELEASE_DATE_RFC OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
configure_file(packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
configure_file(packaging/debian/copyright ${PROJECT_BINARY_DIR}/debian/copyright COPYONLY)
# gzip -n leaves out the name and time, so that the package is the same wherever it is built.
add_custom_command(OUTPUT seriesgen.1.gz debian/changelog.gz
  COMMAND ${SERIESGEN_GZIP} -9n -c seriesgen.1 > seriesgen.1.gz
  COMMAND ${SERIESGEN_GZIP} -9n -c debian/changelog > debian/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/seriesgen.1 ${PROJECT_BINARY_DIR}/debian/changelog
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
add_custom_target(debian_files ALL DEPENDS seriesgen.1.gz debian/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/seriesgen.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz ${PROJECT_BINARY_DIR}/debian/copyright
  DESTINATION ${SERIESGEN_DOC_DIR})
install(FILES completions/_seriesgen DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
