# Install rules, in the GNUInstallDirs places, split into components:
#   runtime  libhostutil, libpcxread and the module (on Windows the DLLs, in bin/)
#   dev      headers, import libraries, the CMake package and the pkg-config files
#   tools    pcxhost, its TIFF and PDF writer objects and its manual page
# The module goes beside libpcxread (LIBDIR; bin/ on Windows), which is where libpcxread looks
# for it by default; it finds libhostutil there through its $ORIGIN run path.
include(CMakePackageConfigHelpers)

set(PCXFILTER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pcxfilter)
set(PCXFILTER_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Installed programs find the libraries of their own prefix, wherever that was put.
file(RELATIVE_PATH pcxfilterBinToLib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})

set(pcxfilterExported pcxfilter_headers hostutil pcxfilter)
if(TARGET pcxread)
  list(APPEND pcxfilterExported pcxread)
  set_target_properties(pcxread PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
# The module is loaded by its file name, never linked against: exported so that a CMake host can
# ask for its path ($<TARGET_FILE:pcxfilter::module>).
set_target_properties(pcxfilter PROPERTIES EXPORT_NAME module)

install(TARGETS ${pcxfilterExported} EXPORT pcxfilterTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev FILES_MATCHING PATTERN "*.h")
# Headers made at configure time (the version), beside the written ones once installed.
set(PCXFILTER_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
if(EXISTS ${PCXFILTER_GENERATED_INCLUDE_DIR})
  install(DIRECTORY ${PCXFILTER_GENERATED_INCLUDE_DIR}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT dev FILES_MATCHING PATTERN "*.h")
endif()

if(TARGET pcxhost)
  set_target_properties(pcxhost PROPERTIES INSTALL_RPATH "$ORIGIN/${pcxfilterBinToLib}")
  install(TARGETS pcxhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  # Its TIFF and PDF writer objects, private to it: where it looks for them from its own
  # directory (cli/CMakeLists.txt), LIBDIR/pcxhost. They need only the system's libraries.
  if(TARGET pcxhost_tiff_writer)
    install(TARGETS pcxhost_tiff_writer pcxhost_pdf_writer
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/pcxhost COMPONENT tools)
  endif()
  # The manual page, from its Markdown with pandoc; a package build cannot go without it.
  if(NOT WIN32)
    if(PCXFILTER_PACKAGE_DEB)
      find_program(PCXFILTER_PANDOC pandoc REQUIRED)
    else()
      find_program(PCXFILTER_PANDOC pandoc)
    endif()
    if(PCXFILTER_PANDOC)
      set(manPage ${PROJECT_BINARY_DIR}/man/pcxhost.1)
      add_custom_command(OUTPUT ${manPage} ${manPage}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${PCXFILTER_PANDOC} --standalone --to man
                --metadata "footer=pcxfilter ${PROJECT_VERSION}" --metadata date=
                --output ${manPage} ${PROJECT_SOURCE_DIR}/docs/pcxhost.1.md
        COMMAND gzip -9nkf ${manPage}
        DEPENDS ${PROJECT_SOURCE_DIR}/docs/pcxhost.1.md VERBATIM)
      add_custom_target(pcxhost_man ALL DEPENDS ${manPage}.gz)
      install(FILES ${manPage}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
    else()
      message(STATUS "pandoc not found: pcxhost.1 is neither built nor installed")
    endif()
  endif()
endif()

# The CMake package: find_package(pcxfilter) gives pcxfilter::headers, pcxfilter::hostutil,
# pcxfilter::pcxread and pcxfilter::module.
install(EXPORT pcxfilterTargets NAMESPACE pcxfilter:: DESTINATION ${PCXFILTER_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pcxfilterConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pcxfilterConfig.cmake INSTALL_DESTINATION ${PCXFILTER_CMAKE_DIR})
# Before 1.0 a minor release may change the interface, so only the same MAJOR.MINOR matches.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(pcxfilterCompatibility SameMinorVersion)
else()
  set(pcxfilterCompatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pcxfilterConfigVersion.cmake
  COMPATIBILITY ${pcxfilterCompatibility})
install(FILES ${PROJECT_BINARY_DIR}/pcxfilterConfig.cmake
              ${PROJECT_BINARY_DIR}/pcxfilterConfigVersion.cmake
  DESTINATION ${PCXFILTER_CMAKE_DIR} COMPONENT dev)

# pkg-config files, written at install time so that their prefix is the one installed into
# (cmake --install --prefix DIR), not the one configured. On Windows, where the files travel as
# a zip, the prefix is found from the file's own place instead.
set(pcxfilterPcPrefix "\${CMAKE_INSTALL_PREFIX}")
if(WIN32)
  file(RELATIVE_PATH pcxfilterPcToPrefix /${PCXFILTER_PKGCONFIG_DIR} /)
  string(REGEX REPLACE "/$" "" pcxfilterPcToPrefix "${pcxfilterPcToPrefix}")
  set(pcxfilterPcPrefix "\\\${pcfiledir}/${pcxfilterPcToPrefix}")
endif()
set(pcxfilterPcFiles pcxfilter)
if(TARGET pcxread)
  list(APPEND pcxfilterPcFiles pcxread)
endif()
foreach(pc IN LISTS pcxfilterPcFiles)
  install(CODE "
    set(prefix \"${pcxfilterPcPrefix}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PCXFILTER_MODULE_FILE \"$<TARGET_FILE_NAME:pcxfilter>\")
    set(PCXFILTER_MODULE_DIR \"$<IF:$<PLATFORM_ID:Windows>,${CMAKE_INSTALL_BINDIR},${CMAKE_INSTALL_LIBDIR}>\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PCXFILTER_PKGCONFIG_DIR}/${pc}.pc\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PCXFILTER_PKGCONFIG_DIR}/${pc}.pc\")
    " COMPONENT dev)
endforeach()
