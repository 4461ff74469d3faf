# The packages that the build makes: the source tarball (the package_source target) and, with
# cpack -G DEB in a build configured with SERIESGEN_DEBIAN, a Debian package.
set(CPACK_PACKAGE_NAME seriesgen)
set(CPACK_PACKAGE_VENDOR "The seriesgen authors")
set(CPACK_PACKAGE_CONTACT "The seriesgen authors <seriesgen@packages.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "write a numbered series of input files from a template and a table")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "seriesgen prepares parameter sweeps for simulation codes. From a template\n"
  "(a file or a directory of files), placeholder words and a table of values\n"
  "(one a line, rows of columns, or a grid from the command line) it writes\n"
  "one input deck, or one run directory, per row. It is byte-exact, streams\n"
  "templates of any size, never writes over a file it did not make for the\n"
  "row, and lets the tasks of a job array each write their own rows of one\n"
  "sweep.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

# The source tarball holds the sources alone: nothing of a build, or of the repository.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME seriesgen-${PROJECT_VERSION})
# The patterns are matched against whole paths, so they start at the source directory, which may
# itself lie below a directory named build; CPack reads them again from a file of its own, so
# their backslashes are doubled.
string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\\\\\1" top "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${top}/\\\\.git(/|$)" "^${top}/build[^/]*/" "^${top}/_CPack_Packages/" "/__pycache__/"
  "\\\\.swp$" "~$")

set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://seriesgen.invalid/")
# The dependencies are those of the binary, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
