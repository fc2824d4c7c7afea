# orvane-web's settings (a conffile of the package), and the web server
# snippets that put orvane-web at /qsl, shipped in each server's
# conf-available directory and left for the sysop to enable
# (lighty-enable-mod qsl-bureau, a2enconf qsl-bureau).
set(QSL_WEB_PROGRAM_DIR ${CMAKE_INSTALL_FULL_LIBEXECDIR}/${QSL_PACKAGE})
set(QSL_WEB_PROGRAM ${QSL_WEB_PROGRAM_DIR}/orvane-web)

install(FILES ${PROJECT_SOURCE_DIR}/web/web.conf DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/${QSL_PACKAGE})

configure_file(${PROJECT_SOURCE_DIR}/web/lighttpd/50-qsl-bureau.conf.in
               ${CMAKE_BINARY_DIR}/web/lighttpd/50-qsl-bureau.conf @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/web/apache2/qsl-bureau.conf.in
               ${CMAKE_BINARY_DIR}/web/apache2/qsl-bureau.conf @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/web/lighttpd/50-qsl-bureau.conf
        DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/lighttpd/conf-available)
install(FILES ${CMAKE_BINARY_DIR}/web/apache2/qsl-bureau.conf
        DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/apache2/conf-available)
