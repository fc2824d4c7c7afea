# What `cmake --install` installs: the programs, the man pages, the board's
# server program, the package's configuration and station files, and the
# demo station as an example. debian/ builds the Debian package from it
# (`dpkg-buildpackage -us -uc -b`).
set(QSL_PACKAGE qsl-bureau)
set(QSL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QSL_PACKAGE})
set(QSL_DATADIR ${CMAKE_INSTALL_DATADIR}/${QSL_PACKAGE})
set(QSL_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/${QSL_PACKAGE})

# Where the package puts the operator's station and the board's side.
set(QSL_STATION_DIR ${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/lib/${QSL_PACKAGE}
    CACHE PATH "The operators' station directory (ORVANE.DAT, KASTRYN.TXT)")
set(QSL_SPOOL_DIR ${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/spool/${QSL_PACKAGE}
    CACHE PATH "The board side's directory (MAIL.IN, the reports)")
set(QSL_SERVER_USER qsl-server CACHE STRING "The system user the board side runs as")
set(QSL_OPERATORS_GROUP qsl CACHE STRING "The operators' group, which may write the station directory")
set(QSL_BACKUP_DIR ${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/backups/${QSL_PACKAGE}
    CACHE PATH "Root's daily copies of ORVANE.DAT, NOTICES.DAT and MAILASK.DAT")
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(qsl_fbb_lib /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(qsl_fbb_lib /usr/lib)
endif()
set(QSL_FBB_SERVER_DIR ${qsl_fbb_lib}/fbb/server
    CACHE PATH "LinFBB's server directory (the sdir key of fbb.conf)")

option(QSL_SYSTEMD_UNITS "Install the systemd units of board/ (the Debian package does)" OFF)
set(QSL_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Where systemd units are installed")

configure_file(${PROJECT_SOURCE_DIR}/board/ORVANE.CNF.in ${CMAKE_BINARY_DIR}/board/ORVANE.CNF @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/board/examples/fbb.conf.lines.in
               ${CMAKE_BINARY_DIR}/board/fbb.conf.lines @ONLY)

install(FILES ${PROJECT_SOURCE_DIR}/man/orvane.1 ${PROJECT_SOURCE_DIR}/man/kastryn.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# What the package is and where to start.
install(FILES ${PROJECT_SOURCE_DIR}/man/qsl-bureau.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/sysop.md
              ${PROJECT_SOURCE_DIR}/docs/operators.md DESTINATION ${QSL_DOCDIR} OPTIONAL)

# The board's server program is no user command: it lives out of the PATH
# (board/CMakeLists.txt) and is linked into the board's server directory
# by the package.
add_subdirectory(${PROJECT_SOURCE_DIR}/board)
# orvane-mail is started by the mail system, never by a user: out of the
# PATH too.
install(TARGETS orvane-mail RUNTIME DESTINATION ${QSL_LIBEXECDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/orvane-mail.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${PROJECT_SOURCE_DIR}/email/mail.conf DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/${QSL_PACKAGE})
target_compile_definitions(scheduled PRIVATE
  QSL_SPOOL_DIR="${QSL_SPOOL_DIR}"
  QSL_SERVER_USER="${QSL_SERVER_USER}")
# ORVANE.CNF as a new station starts it; the Debian package generates
# /etc/qsl-bureau/ORVANE.CNF from this copy with the sysop's callsign.
install(FILES ${CMAKE_BINARY_DIR}/board/ORVANE.CNF DESTINATION ${QSL_DATADIR})
option(QSL_INSTALL_ORVANE_CNF "Install ORVANE.CNF into the configuration directory too" ON)
if(QSL_INSTALL_ORVANE_CNF)
  install(FILES ${CMAKE_BINARY_DIR}/board/ORVANE.CNF
          DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/${QSL_PACKAGE})
endif()

# The sysop's command that connects the board (or makes one).
set(QSL_DATADIR_FULL ${CMAKE_INSTALL_FULL_DATADIR}/${QSL_PACKAGE})
set(QSL_VERSION ${PROJECT_VERSION})
set(QSL_LIBEXECDIR_FULL ${CMAKE_INSTALL_FULL_LIBEXECDIR}/${QSL_PACKAGE})
configure_file(${PROJECT_SOURCE_DIR}/board/qsl-bureau-connect.in
               ${CMAKE_BINARY_DIR}/board/qsl-bureau-connect @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/board/qsl-bureau-connect DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/qsl-bureau-connect.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
# The sysop's command that connects orvane-mail to Postfix.
set(QSL_LIBEXECDIR_FULL ${CMAKE_INSTALL_FULL_LIBEXECDIR}/${QSL_PACKAGE})
configure_file(${PROJECT_SOURCE_DIR}/email/qsl-bureau-mail-connect.in
               ${CMAKE_BINARY_DIR}/email/qsl-bureau-mail-connect @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/email/qsl-bureau-mail-connect DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/qsl-bureau-mail-connect.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

# The daily copies of the database and of the stations that asked, and
# qsl-bureau-restore.
add_subdirectory(${PROJECT_SOURCE_DIR}/backup)

# A new station's interface texts (English; French in fr/), and what the
# sysop adds to the board's configuration, or starts a fresh board with.
install(FILES ${PROJECT_SOURCE_DIR}/station/KASTRYN.TXT DESTINATION ${QSL_DATADIR})
install(FILES ${PROJECT_SOURCE_DIR}/station/fr/KASTRYN.TXT DESTINATION ${QSL_DATADIR}/fr)
install(FILES ${CMAKE_BINARY_DIR}/board/fbb.conf.lines ${PROJECT_SOURCE_DIR}/board/fbb-conf-lines.awk
        DESTINATION ${QSL_DATADIR})
install(FILES ${PROJECT_SOURCE_DIR}/board/examples/fbb.conf.in
        DESTINATION ${QSL_DATADIR}/board RENAME fbb.conf)
install(FILES ${PROJECT_SOURCE_DIR}/board/examples/port.sys
              ${PROJECT_SOURCE_DIR}/board/examples/passwd.sys
        DESTINATION ${QSL_DATADIR}/board)

if(QSL_SYSTEMD_UNITS)
  file(GLOB qsl_units ${PROJECT_SOURCE_DIR}/board/*.service ${PROJECT_SOURCE_DIR}/board/*.timer
       ${PROJECT_SOURCE_DIR}/board/*.path)
  install(FILES ${qsl_units} DESTINATION ${QSL_SYSTEMD_UNIT_DIR})
endif()

# The demo station: a commented ORVANE.CNF, a small database, a request as
# the board hands it over, and the interface texts in both languages. It is
# an example to try the programs on (scripts/demo.sh), never the live one.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/station/ DESTINATION ${QSL_DOCDIR}/examples/station)

# orvane-web's web server snippets and settings file.
include(cmake/WebServing.cmake)
