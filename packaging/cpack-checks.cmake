# SPDX-License-Identifier: LGPL-2.1-or-later
# Read by cpack: Debian's packages need the libraries in the multiarch
# folder, which GNUInstallDirs chooses only for the prefix /usr.
if(NOT CPACK_STROVA_LIBDIR STREQUAL CPACK_STROVA_MULTIARCH_LIBDIR)
  message(FATAL_ERROR "The packages need the build configured with -DCMAKE_INSTALL_PREFIX=/usr "
    "(libraries in ${CPACK_STROVA_MULTIARCH_LIBDIR}, not ${CPACK_STROVA_LIBDIR}); make package does that.")
endif()
if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The packages install below /usr: configure the build with -DCMAKE_INSTALL_PREFIX=/usr")
endif()
