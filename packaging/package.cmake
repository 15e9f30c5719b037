# The Debian package: `cpack -G DEB` in the build folder. It installs under /usr whatever prefix the
# build was configured with, so the udev rule and the polkit action land where udev and polkit read them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cardwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Cardwright developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "SD card formatter and USB LCD backlight control
Cardwright formats SD, SDHC and SDXC cards by the SD card file-system layout
rules: FAT12/16/32 up to 32 GB, exFAT above, with the partition start and the
data area on the capacity's boundary unit. It comes as a window, started as
the user (reaching cards through udisks2) or as root through pkexec, and as the
command cardwright-cli.

Glowdial sets the backlight of a USB LCD screen over HID.")

# The label tools set a volume's label after a format; udisks2 opens cards for the window run as a
# user, and pkexec starts it as root; Qt finds its display through the platform plugins, which its own
# package only recommends.
set(runtime_tools "dosfstools, exfatprogs, udisks2, pkexec | policykit-1, qt6-qpa-plugins")
# The dialogs are laid out for this face.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-wqy-microhei)

# dpkg-shlibdeps reads the libraries each program links; without it they are named here.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${runtime_tools}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libqt6dbus6, libhidapi-hidraw0, libudev1, libblkid1, libdbus-1-3, ${runtime_tools}")
endif()

include(CPack)
