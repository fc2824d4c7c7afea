# What `cmake --install` puts beside the programs, and the Debian package
# that CPack builds of it (`cpack -G DEB` in the build directory).
set(QSL_PACKAGE qsl-bureau)
set(QSL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QSL_PACKAGE})

install(PROGRAMS ${PROJECT_SOURCE_DIR}/board/orvane-fbb DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/orvane.1 ${PROJECT_SOURCE_DIR}/man/kastryn.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QSL_DOCDIR} OPTIONAL)
# The demo station: a commented ORVANE.CNF, a small database, a request as
# the board hands it over, and the interface texts in both languages.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/station/ DESTINATION ${QSL_DOCDIR}/station)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QSL_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "QSL bureau: card database manager and packet BBS request responder")
set(CPACK_PACKAGE_DESCRIPTION
    "kastryn keeps the number of QSL cards held for each callsign; orvane\n\
answers the requests that stations send as private messages to a packet\n\
bulletin board such as LinFBB, with orvane-fbb as the board's server.")
set(CPACK_PACKAGE_CONTACT "QSL bureau sysop <root@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS fbb)
include(CPack)
