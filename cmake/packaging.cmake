# Installation layout and the Debian package.
#
#   bin/vormak                              (declared with the target)
#   sbin/vormak-shell                       the gate (declared in src/gate)
#   share/man/man1/vormak.1.gz              the manual pages (plain vormak.1
#   share/man/man8/vormak-shell.8.gz        and vormak-shell.8 when gzip is
#                                           missing)
#   share/doc/vormak/README.md              its links hold there:
#   share/doc/vormak/docs/                  deploying.md, start-screen.png,
#                                           performance.md and its pictures,
#                                           code-map.md
#   share/doc/vormak/examples/              idle.exe, NMS.DEF, gate.conf,
#                                           profile-snippet.sh
#   share/doc/vormak/copyright              the licence, machine-readable
#   share/doc/vormak/changelog.gz           packaging/changelog
#   share/lintian/overrides/vormak          packaging/lintian-overrides
#
# The postinst adds the gate to /etc/shells, as a login shell is; with it
# listed, chsh lets an account that knows its password change its shell away
# from the gate, which the deploying guide shows how to close in PAM.
#
# `cpack -G DEB` in a build tree makes vormak_<version>_<arch>.deb with the
# files under /usr. scripts/check-package.sh builds and inspects it.

set(VORMAK_PACKAGE_MAINTAINER "Vormak developer <dev@vormak.example>"
    CACHE STRING "Maintainer field of the Debian package")

# --- The manual pages -------------------------------------------------------
# Debian keeps manual pages compressed; -n leaves the name and time stamp out
# of the gzip header so that two builds of the same page are the same bytes.
find_program(VORMAK_GZIP gzip)
set(_vormak_man_pages "")
foreach(_vormak_man vormak.1 vormak-shell.8)
  set(_vormak_man_source ${PROJECT_SOURCE_DIR}/docs/${_vormak_man})
  string(REGEX REPLACE ".*\\." "" _vormak_man_section ${_vormak_man})
  if(VORMAK_GZIP)
    set(_vormak_man_page ${PROJECT_BINARY_DIR}/man/${_vormak_man}.gz)
    add_custom_command(
      OUTPUT ${_vormak_man_page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${VORMAK_GZIP} -9 -n -c ${_vormak_man_source} > ${_vormak_man_page}
      DEPENDS ${_vormak_man_source}
      COMMENT "Compressing the manual page ${_vormak_man}"
      VERBATIM)
  else()
    set(_vormak_man_page ${_vormak_man_source})
  endif()
  list(APPEND _vormak_man_pages ${_vormak_man_page})
  install(FILES ${_vormak_man_page}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_vormak_man_section})
endforeach()
add_custom_target(vormak_man ALL DEPENDS ${_vormak_man_pages})

# --- Documentation and examples ---------------------------------------------
# The README is installed with the docs folder beside it, as in the source
# tree, so that its links lead to the files.
# LICENSE itself is the copyright file below.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/deploying.md
              ${PROJECT_SOURCE_DIR}/docs/start-screen.png
              ${PROJECT_SOURCE_DIR}/docs/performance.md
              ${PROJECT_SOURCE_DIR}/docs/performance-bytes.svg
              ${PROJECT_SOURCE_DIR}/docs/performance-scale.svg
              ${PROJECT_SOURCE_DIR}/docs/code-map.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# idle.exe is run by the lock itself, so it keeps its execute bits; the
# profile snippet is read into a login shell, not run, so it has none.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/idle.exe
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/NMS.DEF
              ${PROJECT_SOURCE_DIR}/examples/gate.conf
              ${PROJECT_SOURCE_DIR}/examples/profile-snippet.sh
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# --- Licence, changelog, lintian's overrides ---------------------------------
# The copyright file in the machine-readable format, its licence text taken
# from LICENSE so that the two never part.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _vormak_license)
string(FIND "${_vormak_license}" "Permission is hereby granted" _vormak_terms)
if(_vormak_terms EQUAL -1)
  message(FATAL_ERROR "LICENSE does not hold the MIT licence's terms")
endif()
string(SUBSTRING "${_vormak_license}" ${_vormak_terms} -1 _vormak_license)
string(STRIP "${_vormak_license}" _vormak_license)
string(REPLACE "\n\n" "\n.\n" _vormak_license "${_vormak_license}")
string(REPLACE "\n" "\n " _vormak_license " ${_vormak_license}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vormak

Files: *
Copyright: 2026 the Vormak developers
License: Expat
${_vormak_license}
" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog's newest entry is this version: a release that forgets it
# does not configure.
set(_vormak_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${_vormak_changelog} _vormak_changelog_top LIMIT_COUNT 1)
if(NOT _vormak_changelog_top MATCHES "^vormak \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${_vormak_changelog_top}', "
                      "not an entry for vormak ${PROJECT_VERSION}")
endif()
if(VORMAK_GZIP)
  set(_vormak_changelog_installed ${PROJECT_BINARY_DIR}/changelog.gz)
  add_custom_command(
    OUTPUT ${_vormak_changelog_installed}
    COMMAND ${VORMAK_GZIP} -9 -n -c ${_vormak_changelog} > ${_vormak_changelog_installed}
    DEPENDS ${_vormak_changelog}
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(vormak_changelog ALL DEPENDS ${_vormak_changelog_installed})
  install(FILES ${_vormak_changelog_installed} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${_vormak_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME vormak)

# --- The Debian package -----------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vormak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vormak")
set(CPACK_PACKAGE_CONTACT ${VORMAK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode access lock for Linux terminals")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only the package: no source archive and no copy of the build tree.
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_PACKAGE_NAME vormak)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORMAK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description; CPack puts the summary above it, indents each
# line and writes the empty line as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Vormak is started at login before the user reaches a shell. It
shows a full-screen 80x25 colour display with a clock, system statistics and
an idle gauge, watches the keystrokes - without echo and without Enter -
until a listed name and then that user's access code have been typed, logs
the grant and ends with exit code 0; every other end is a non-zero exit
code. After an idle limit it runs a screen saver, idle.exe.

The access list NMS.DEF, the usage log system.use and idle.exe live in the
lock's working directory. The gate vormak-shell, set as the login shell of
the locked accounts and installed setgid to the group vormak-lock that no
account belongs to, holds the list, the guess records and the log out
of the accounts' reach, runs the lock as the account, decides every code
itself and starts the real shell only after its own grant. See vormak(1),
vormak-shell(8) and /usr/share/doc/vormak/docs/deploying.md; the examples
are in /usr/share/doc/vormak/examples. MIT licence.")

# The run-time libraries: found by dpkg-shlibdeps from the binary itself when
# it is there (with the versions the build needs), else the packages that
# carry the libraries this build links.
find_program(VORMAK_DPKG_SHLIBDEPS dpkg-shlibdeps)
# passwd: the postinst makes the gate's group with groupadd.
if(VORMAK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
elseif(VORMAK_SANITIZE)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libtinfo6, passwd")
else()
  # The C++ runtime is linked into the lock.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libtinfo6, passwd")
endif()
# ALSA is loaded only when its speaker is chosen, and the lock runs without
# it (there is then no ALSA speaker), so the package recommends it.
if(ALSA_FOUND)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2")
endif()

# The maintainer scripts: the gate's group, mode and records folder, its
# line in /etc/shells, and their undoing.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/postinst;${PROJECT_SOURCE_DIR}/packaging/prerm;${PROJECT_SOURCE_DIR}/packaging/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
