# The Debian package, made by CPack from the install rules (scripts/package).
# Depends comes from the shared libraries the files actually use.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellumo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vellumo)
set(CPACK_PACKAGE_CONTACT "Vellumo <team@vellumo.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mail-to-print station in the tray")
set(CPACK_PACKAGE_DESCRIPTION
    "Vellumo turns one e-mail account into a printer reachable by mail. It\n\
checks the account's POP3 mailbox on timers, keeps a copy of every\n\
message, prints the messages that pass the user's filters with every\n\
attachment, mails the sender a receipt and answers a few command words\n\
with a report on the station. It runs from a tray icon on the desktop or\n\
as a user service without one.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/libs/print ${CMAKE_BINARY_DIR}/libs/internet ${CMAKE_BINARY_DIR}/libs/panekit)
# Not linked, yet always needed: the fonts the pages name, the trusted
# certificates of the mail servers, and Qt's TIFF and WebP readers (plugins,
# loaded at run time, so shlibdeps cannot see them). Recommended: a print
# server, fonts for the scripts mail comes in (Arabic, Hebrew, CJK, emoji),
# LibreOffice for office attachments, and a tray host for desktops without
# one of their own (any panel with a notification area will do).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, ca-certificates, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "cups, fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji, \
libreoffice-writer, libreoffice-calc, libreoffice-impress, \
gnome-shell-extension-appindicator | plasma-workspace | xfce4-panel | mate-panel | lxqt-panel | lxpanel | stalonetray | trayer")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "network-manager")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vellumo.org/")

include(CPack)
