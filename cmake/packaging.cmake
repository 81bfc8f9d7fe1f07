# CPack: Debian packages on Linux, one per install component, and one zip on Windows.
#   libpcxfilter0          runtime: libhostutil, libpcxread and the module
#   libpcxfilter-dev       dev: headers, the CMake package, pkg-config files
#   pcxhost                tools: the command and its manual page
#   pcxfilter-gdk-pixbuf   pixbufloader, when the adapter is built (its settings are its own)
# The Debian packages are built from a tree configured for /usr (the deb preset); the Windows zip
# from the windows preset: cpack --config build/windows/CPackConfig.cmake.
option(PCXFILTER_PACKAGE_DEB "Install the Debian copyright and changelog files of each package" OFF)

set(CPACK_PACKAGE_NAME pcxfilter)
set(CPACK_PACKAGE_VENDOR "pcxfilter developers")
set(CPACK_PACKAGE_CONTACT "pcxfilter developers <pcxfilter@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PCX, DCX and Ami Pro Snapshot import module")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/pcxfilter")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
endif()
set(CPACK_STRIP_FILES ON)

# Components present in this build, in package order; the adapter's only when it installs.
get_cmake_property(pcxfilterComponents COMPONENTS)
set(CPACK_COMPONENTS_ALL runtime dev tools)
if("pixbufloader" IN_LIST pcxfilterComponents)
  list(APPEND CPACK_COMPONENTS_ALL pixbufloader)
endif()
set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "Libraries and module")
set(CPACK_COMPONENT_DEV_DISPLAY_NAME "Development files")
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DISPLAY_NAME "pcxhost")
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_PACKAGE_FILE_NAME pcxfilter-${PROJECT_VERSION}-windows-x64)
  # The zip opens onto the folders and these two files.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT runtime)
  if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT runtime)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  # The pkg-config files are written with the prefix they are installed under, which staging
  # through DESTDIR keeps as /usr.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Our own libraries, needed by pcxhost, are found in the staged runtime package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/runtime/usr/${CMAKE_INSTALL_LIBDIR})

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libpcxfilter0)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # Only the runtime package holds shared objects: its shlibs file says which package provides
  # libhostutil.so.0 and libpcxread.so.0, and its trigger runs ldconfig.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/triggers)
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"PCX, DCX and Ami Pro Snapshot import module and libraries
 The pcxfilter module reads PCX, DCX (multi-page) and Ami Pro Snapshot
 pictures for a host that loads it. This package holds the module, the
 option store it shares with its host (libhostutil) and libpcxread, the
 C library that programs call to open and decode such files.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libpcxfilter-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_DEV_DESCRIPTION
"development files for the pcxfilter module and libpcxread
 Headers for libpcxread and for hosts that drive the pcxfilter module
 directly, the CMake package (find_package(pcxfilter)) and the pkg-config
 files pcxread.pc and pcxfilter.pc.")

  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME pcxhost)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
  set(CPACK_COMPONENT_TOOLS_DESCRIPTION
"convert PCX, DCX and Ami Pro Snapshot files to PNG and netpbm
 pcxhost prints what a PCX, DCX or Ami Pro Snapshot file holds, converts
 its pages to PNG or to the netpbm formats, and traces every call the
 pcxfilter module makes.")

endif()

if(EXISTS ${PROJECT_SOURCE_DIR}/adapters/gdk-pixbuf/cpack.cmake)
  include(${PROJECT_SOURCE_DIR}/adapters/gdk-pixbuf/cpack.cmake)
endif()

# Every Debian package carries its copyright (the licence, in Debian's machine-readable form) and
# a compressed changelog in /usr/share/doc/PACKAGE.
if(PCXFILTER_PACKAGE_DEB AND NOT WIN32)
  set(docs ${PROJECT_BINARY_DIR}/debian)
  file(MAKE_DIRECTORY ${docs})
  set(licenseText "")
  if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licenseText)
  endif()
  # The licence's own text, from its first sentence on; title and copyright line are above.
  string(FIND "${licenseText}" "Permission" licenseStart)
  if(licenseStart GREATER 0)
    string(SUBSTRING "${licenseText}" ${licenseStart} -1 licenseText)
  endif()
  string(STRIP "${licenseText}" licenseText)
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" licenseText "${licenseText}")
  string(REPLACE "\n" "\n " licenseText " ${licenseText}")
  string(TIMESTAMP year "%Y" UTC)
  file(WRITE ${docs}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: pcxfilter

Files: *
Copyright: ${year} ${CPACK_PACKAGE_VENDOR}
License: Expat
${licenseText}
")
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${docs}/changelog.Debian
"pcxfilter (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")
  execute_process(COMMAND gzip -9nf ${docs}/changelog.Debian RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${docs}/changelog.Debian")
  endif()
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${docs}/copyright ${docs}/changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()

include(CPack)
