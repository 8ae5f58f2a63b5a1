# Installs the files that name where the programs are, for the prefix of this install.
# Given NVC_PACKAGING_SOURCE_DIR, NVC_PACKAGING_BINARY_DIR, NVC_INSTALL_BINDIR, NVC_BUILD_GUI.
set(NVC_BINDIR "${CMAKE_INSTALL_PREFIX}/${NVC_INSTALL_BINDIR}")
# Under /usr the system's configuration is /etc, as GNUInstallDirs has it.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(sysconfdir /etc)
else()
    set(sysconfdir "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(staged "${NVC_PACKAGING_BINARY_DIR}/located")
configure_file("${NVC_PACKAGING_SOURCE_DIR}/nvchost.service.in" "${staged}/nvchost.service" @ONLY)
file(INSTALL "${staged}/nvchost.service" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
if(NVC_BUILD_GUI)
    configure_file("${NVC_PACKAGING_SOURCE_DIR}/Nelvacorde2-logon.desktop.in"
        "${staged}/Nelvacorde2-logon.desktop" @ONLY)
    file(INSTALL "${staged}/Nelvacorde2-logon.desktop" DESTINATION "${sysconfdir}/xdg/autostart")
endif()
