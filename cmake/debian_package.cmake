# The Debian packages (scripts/package): cpack -G DEB in a build configured for /usr, one package
# for each install component:
#   koravin-cli     (component cli)  the command line, without Qt: a test bench or a server
#                                    installs it without a desktop;
#   koravin-modbus  (component gui)  the windows, which depend on the command line;
#   koravin-sim     (component sim)  the simulated bus, the update tool for its devices and the
#                                    sample firmware, for training without hardware.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KORAVIN Messtechnik GmbH")
set(CPACK_PACKAGE_CONTACT "KORAVIN Messtechnik GmbH <service@koravin.example>")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli gui sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.koravin.example/")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Each package's libraries come from its binaries; the windows also need Qt's own translations,
# which the standard buttons of message boxes and file dialogs need to follow the language switch.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A component that depends on another depends on its package of the same version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# The packages' names, and their descriptions: the summary on the first line, then the extended
# description, which CPack indents.
set(CPACK_DEBIAN_CLI_PACKAGE_NAME koravin-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "command line for current-measuring devices on an RS-485 bus
koravin-cli finds the current-measuring field devices on an RS-485 bus, which
it reaches through a serial port or a network gateway as a Modbus RTU master,
reads their registers once or cyclically, changes their bus settings, restarts
them and loads new firmware into them through an external update tool. It is
made for scripts, test benches and cron jobs: table, CSV, JSON and JSON Lines
output, exit statuses by cause, traces and captures of the bus traffic, and
many ports at once. German and English.

It needs no desktop and no graphical libraries; the windows of the same tool
are in the package koravin-modbus.")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME koravin-modbus)
set(CPACK_COMPONENT_GUI_DEPENDS cli)
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS koravin-sim)
set(CPACK_DEBIAN_GUI_DESCRIPTION
    "service tool for current-measuring devices on an RS-485 bus
KORAVIN Modbus finds the current-measuring field devices on an RS-485 bus,
which it reaches through a serial port as a Modbus RTU master. It reads and
logs their registers, changes their address, line settings and conversion
factor, saves tables as CSV and configurations as files, restarts devices and
loads new firmware into them through an external update tool. German and
English, switchable while it runs.

The command line koravin-cli, which does the same bus work for scripts, comes
with it.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME koravin-sim)
set(CPACK_DEBIAN_SIM_DESCRIPTION
    "simulated RS-485 bus with current-measuring devices
koravin-sim puts simulated current-measuring field devices on pseudo-terminals
or serves them over RFC 2217 and raw TCP, as Modbus RTU slaves at their own
line settings, for training and trying out koravin-modbus and koravin-cli
without hardware. The package also holds the update tool for the simulated
devices and sample firmware for them.")

include(CPack)
