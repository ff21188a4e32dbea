# Installation and the Debian package.
# The program folder goes to /usr/lib/varkul (the executables, the engine
# library beside them, found through the run path $ORIGIN, the empty
# databases and bmin.cnt); /usr/bin holds links to the two executables.
# Users cannot write /usr/lib/varkul, so each user's data lives in
# ~/.local/share/varkul, made from the empty databases at the first start.
include(GNUInstallDirs)

set(VARKUL_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/varkul)
if(CMAKE_INSTALL_LIBDIR MATCHES "/")
  set(VARKUL_INSTALL_DIR lib/varkul)  # a multiarch libdir would hide the program folder
endif()

install(TARGETS varkul varkul-cli
  RUNTIME DESTINATION ${VARKUL_INSTALL_DIR})
install(TARGETS varkulengine
  LIBRARY DESTINATION ${VARKUL_INSTALL_DIR} NAMELINK_SKIP)
# Empty databases as the setup package ships them (never the ones of the
# staged folder, which may hold rows from trying the program).
install(FILES ${VARKSET_DIR}/Vfiles/varks.dll ${VARKSET_DIR}/Vfiles/sere.dll
              ${PROJECT_SOURCE_DIR}/resources/bmin.cnt ${PROJECT_SOURCE_DIR}/resources/varkul.svg
  DESTINATION ${VARKUL_INSTALL_DIR})
# The help manual beside the program, with its fonts.
install(DIRECTORY ${VARKUL_STAGE_DIR}/help DESTINATION ${VARKUL_INSTALL_DIR})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  foreach(exe varkul varkul-cli)
    file(CREATE_LINK ../${VARKUL_INSTALL_DIR}/\${exe}
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${exe}\" SYMBOLIC)
  endforeach()")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/varkul.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The user units that run the scheduled sends every minute, on each user's data
# folder, for users who enable them: systemctl --user enable --now varkul-schedule.timer
# (varkul-cli schedule install writes the same units into the user's own folder).
set(EXEC_START "/usr/bin/varkul-cli schedule run-due")
configure_file(${PROJECT_SOURCE_DIR}/resources/systemd/varkul-schedule.service.in
  ${CMAKE_BINARY_DIR}/systemd/varkul-schedule.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/systemd/varkul-schedule.service
              ${PROJECT_SOURCE_DIR}/resources/systemd/varkul-schedule.timer
  DESTINATION lib/systemd/user)

# Manual pages and the package's documents, compressed as Debian wants them
# (gzip -9n: no name or time stamp, so the same source gives the same file).
set(VARKUL_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/package-docs)
set(VARKUL_GZIPPED)
foreach(pair "resources/man/varkul.1:varkul.1.gz" "resources/man/varkul-cli.1:varkul-cli.1.gz"
             "cmake/debian/changelog:changelog.Debian.gz")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${VARKUL_PACKAGE_DOCS}/${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VARKUL_PACKAGE_DOCS}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/${source} ${VARKUL_PACKAGE_DOCS}/${target}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND VARKUL_GZIPPED ${VARKUL_PACKAGE_DOCS}/${target})
endforeach()
add_custom_target(varkul_package_docs ALL DEPENDS ${VARKUL_GZIPPED})
install(FILES ${VARKUL_PACKAGE_DOCS}/varkul.1.gz ${VARKUL_PACKAGE_DOCS}/varkul-cli.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VARKUL_PACKAGE_DOCS}/changelog.Debian.gz ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varkul)
install(FILES ${PROJECT_SOURCE_DIR}/resources/varkul.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varkul)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Varkul")
set(CPACK_PACKAGE_CONTACT "Varkul developers <dev@varkul.ir>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bulk SMS through a GSM modem or phone, with a Persian interface")
set(CPACK_PACKAGE_DESCRIPTION "Varkul keeps contacts in named groups and sends personalised\ntext messages through a GSM modem or a mobile phone (AT commands or\nlibgammu), with a Persian right-to-left interface.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)  # the revision of cmake/debian/changelog
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VARKUL_STAGE_DIR})
# Loaded as plugins, so not found by the library scan.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
# The engine library is the program's own, found through the run path, so
# the package has no ldconfig call (CPack adds one for any library under
# /usr/lib unless the package names its own postinst and postrm; these names
# stand for scripts the package does not have) and no shlibs file.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/no-scripts/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/no-scripts/postrm)
include(CPack)
