# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages: `cpack -G DEB` in the build folder makes cardwright-cli (the command line and
# the SD host libraries, without Qt), cardwright (the window) and glowdial. They install under /usr
# whatever prefix the build was configured with, so the udev rule and the polkit action land where
# udev and polkit read them.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli glowdial)
if(cardwright_gui)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_PACKAGE_NAME cardwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Cardwright developers <developers@cardwright.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME cardwright-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "SD card formatter by the SD card file-system layout rules
cardwright-cli formats SD, SDHC and SDXC cards by the SD card file-system
layout rules: FAT12/16/32 up to 32 GB, exFAT above, with the partition start
and the data area on the capacity's boundary unit. It also prints the layout a
card of a given size gets, checks whether a card follows the rules, and lists
the removable drives with a card, as text or JSON.
.
This package holds the command and the SD host libraries; it needs no
graphical desktop.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME cardwright)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "SD card formatter by the SD card file-system layout rules (window)
Cardwright formats SD, SDHC and SDXC cards by the SD card file-system layout
rules: FAT12/16/32 up to 32 GB, exFAT above, with the partition start and the
data area on the capacity's boundary unit.
.
This package holds the window, started from the menu as the user (reaching
cards through udisks2) or as root through pkexec, and its Japanese and Chinese
texts.")
# The dialogs are laid out for this face. Qt's Wayland platform lets the window run on a Wayland
# desktop natively; without it, the window goes through XWayland.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-wayland")

set(CPACK_DEBIAN_GLOWDIAL_PACKAGE_NAME glowdial)
set(CPACK_DEBIAN_GLOWDIAL_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_GLOWDIAL_DESCRIPTION "backlight control for a USB LCD screen
Glowdial sets the backlight of a small USB LCD screen over HID, with a slider
from 0 to 100, and shows whether the screen is plugged in. Its udev rule gives
the user at the seat access to the screen.")
set(CPACK_DEBIAN_GLOWDIAL_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/glowdial/postinst)

# The command line writes labels itself and needs no outside tool; udisks2 opens cards for the window
# run as a user, and pkexec starts it as root; Qt finds its display through the platform plugins,
# which its own package only recommends.
set(cardwright_cli_needs "")
set(cardwright_window_needs "cardwright-cli (= ${PROJECT_VERSION}), udisks2, pkexec | policykit-1, qt6-qpa-plugins")
set(glowdial_needs "qt6-qpa-plugins")

# The library packages each program needs come from dpkg-shlibdeps, run by cpack over the built files
# (package_depends.cmake). CPack's own run of it would also give the packages an ldconfig call for
# the private libraries in /usr/lib/cardwright, which no linker looks up.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(depends_script ${CMAKE_CURRENT_BINARY_DIR}/package_depends.cmake)
file(GENERATE OUTPUT ${depends_script} CONTENT "
set(packaged_files_cli $<TARGET_FILE:cardwright-cli> $<TARGET_FILE:sdhost_lumecore> $<TARGET_FILE:sdhost_vantor> $<TARGET_FILE:sdhost_vantorretry>)
set(packaged_files_glowdial $<TARGET_FILE:glowdial>)
set(packaged_files_window $<$<TARGET_EXISTS:cardwright>:$<TARGET_FILE:cardwright> $<TARGET_FILE:CardwrightJPN> $<TARGET_FILE:CardwrightCHS> $<TARGET_FILE:CardwrightCHT>>)
set(package_needs_cli \"${cardwright_cli_needs}\")
set(package_needs_glowdial \"${glowdial_needs}\")
set(package_needs_window \"${cardwright_window_needs}\")
set(package_depends_folder \"${CMAKE_CURRENT_BINARY_DIR}/shlibdeps\")
include(\"${CMAKE_CURRENT_SOURCE_DIR}/package_depends.cmake\")
set(package_source_dir \"${PROJECT_SOURCE_DIR}\")
include(\"${CMAKE_CURRENT_SOURCE_DIR}/source_date.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${depends_script})

include(CPack)
