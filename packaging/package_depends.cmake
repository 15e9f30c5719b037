# SPDX-License-Identifier: GPL-3.0-or-later
# Included by cpack: each package's Depends, the library packages dpkg-shlibdeps finds for its
# programs and libraries followed by the tools it runs. Without dpkg-shlibdeps the libraries are named.
find_program(dpkg_shlibdeps dpkg-shlibdeps)
file(MAKE_DIRECTORY "${package_depends_folder}/debian")
file(WRITE "${package_depends_folder}/debian/control" "Source: cardwright\n\nPackage: cardwright\nArchitecture: any\n")
set(fallback_libraries_cli "libc6, libstdc++6, libudev1, libblkid1, libmount1")
set(fallback_libraries_glowdial "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libhidapi-hidraw0")
set(fallback_libraries_window "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libqt6dbus6, libudev1, libblkid1, libmount1")

foreach(component cli glowdial window)
  if(NOT packaged_files_${component})
    continue()
  endif()
  set(libraries "${fallback_libraries_${component}}")
  if(dpkg_shlibdeps)
    execute_process(COMMAND ${dpkg_shlibdeps} -O ${packaged_files_${component}}
                    WORKING_DIRECTORY "${package_depends_folder}"
                    OUTPUT_VARIABLE found RESULT_VARIABLE status ERROR_VARIABLE complaints)
    if(NOT status EQUAL 0 OR NOT found MATCHES "shlibs:Depends=([^\n]*)")
      message(FATAL_ERROR "dpkg-shlibdeps failed for the ${component} package: ${complaints}")
    endif()
    set(libraries "${CMAKE_MATCH_1}")
  endif()
  string(TOUPPER ${component} upper)
  if(package_needs_${component})
    set(libraries "${libraries}, ${package_needs_${component}}")
  endif()
  set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${libraries}")
endforeach()
