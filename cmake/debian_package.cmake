# The Debian package (scripts/package): cpack -G DEB in a build configured for /usr.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KORAVIN Messtechnik GmbH")
set(CPACK_PACKAGE_CONTACT "KORAVIN Messtechnik GmbH <service@koravin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "service tool for current-measuring devices on an RS-485 bus")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.koravin.example/")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The extended description below the summary; CPack indents it and marks empty lines.
set(CPACK_PACKAGE_DESCRIPTION
    "KORAVIN Modbus finds the current-measuring field devices on an RS-485 bus,
which it reaches through a serial port as a Modbus RTU master. It reads and
logs their registers, changes their address, line settings and conversion
factor, saves tables as CSV and configurations as files, restarts devices and
loads new firmware into them through an external update tool. German and
English, switchable while it runs.

The package also holds koravin-cli, which does the same bus work from the
command line for scripts, test benches and cron jobs (table, CSV, JSON and
JSON Lines output, exit statuses by cause), and koravin-sim, a simulated bus
with such devices on pseudo-terminals, for training without hardware.")
# The libraries from the binaries, and Qt's own translations, which the standard buttons of
# message boxes and file dialogs need to follow the language switch.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")

include(CPack)
