# CPack: Debian packages on Linux, one per install component, and one zip on Windows.
#   libpcxfilter0          runtime: libhostutil, libpcxread and the module
#   libpcxfilter-dev       dev: headers, the CMake package, pkg-config files
#   pcxhost                tools: the command, its TIFF and PDF writers and its manual page
#   pcxfilter-gdk-pixbuf   pixbufloader, when the adapter is built (its settings are its own)
# The Debian packages are built from a tree configured for /usr (the deb preset); the Windows zip
# from the windows preset: cpack --config build/windows/CPackConfig.cmake.
option(PCXFILTER_PACKAGE_DEB "Install the Debian copyright and changelog files of each package" OFF)

set(CPACK_PACKAGE_NAME pcxfilter)
set(CPACK_PACKAGE_VENDOR "pcxfilter developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No Homepage field: the project names no address of its own.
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
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PCX, DCX and Ami Pro Snapshot import module")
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
  # Each package's synopsis is the first line of its own description below: CPack would put a
  # project-wide CPACK_PACKAGE_DESCRIPTION_SUMMARY in front of all four, so there is none here.
  # The lines after the first are written unindented: CPack indents them (and would indent
  # twice lines that already are, once it strips the last line's indent).
  #
  # The Maintainer field names whoever builds the packages, as Debian's own tools (dch,
  # dh_make) find them: DEBFULLNAME and DEBEMAIL, else the login at this host. The project
  # names no maintainer of its own, and an invented address would be worse than none.
  if("$ENV{DEBEMAIL}" MATCHES "<")                   # DEBEMAIL="Name <address>"
    set(debMaintainer "$ENV{DEBEMAIL}")
  elseif(NOT "$ENV{DEBEMAIL}" STREQUAL "")
    set(debMaintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    cmake_host_system_information(RESULT host QUERY FQDN)
    set(login "$ENV{LOGNAME}")
    if(login STREQUAL "")
      set(login "$ENV{USER}")
    endif()
    if(login STREQUAL "")
      set(login root)
    endif()
    set(debMaintainer "${login} <${login}@${host}>")
  endif()
  string(STRIP "${debMaintainer}" debMaintainer)
  set(PCXFILTER_DEB_MAINTAINER "${debMaintainer}" CACHE STRING
      "The Debian packages' Maintainer: Name <address> (default: DEBFULLNAME and DEBEMAIL)")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PCXFILTER_DEB_MAINTAINER}")
  # The pkg-config files are written with the prefix they are installed under, which staging
  # through DESTDIR keeps as /usr.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Our own libraries, needed by pcxhost and the loader, are found where the build put them,
  # not in CPack's staging tree: that moves with cpack -B.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})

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
"convert and check PCX, DCX and Ami Pro Snapshot files
pcxhost prints what a PCX, DCX or Ami Pro Snapshot file holds, checks it
for archives (identification by content, every deviation with a code),
converts its pages to PNG, the netpbm formats, multi-page TIFF (CCITT
Group 4 for 1-bit pages) or PDF with their resolution kept, and traces
every call the pcxfilter module makes.")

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

 -- ${PCXFILTER_DEB_MAINTAINER}  ${date}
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
