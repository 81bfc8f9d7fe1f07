# Writes a loader cache that names the loader of this build tree and nothing else, as
# gdk-pixbuf-query-loaders makes it. Run as: cmake -DQUERY=... -DMODULE=... -DCACHE=...
# [-DPRELOAD=...] -P make_cache.cmake. PRELOAD is a sanitizer runtime the loader needs first.
get_filename_component(cacheDir ${CACHE} DIRECTORY)
file(MAKE_DIRECTORY ${cacheDir})
set(env)
if(PRELOAD)
  set(env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${QUERY} ${MODULE}
                OUTPUT_FILE ${CACHE}.new RESULT_VARIABLE status ERROR_VARIABLE errors)
file(READ ${CACHE}.new contents)
if(NOT status EQUAL 0 OR NOT contents MATCHES "\"pcx\"")
  file(REMOVE ${CACHE}.new)
  message(FATAL_ERROR "${QUERY} did not register ${MODULE}: ${errors}")
endif()
file(RENAME ${CACHE}.new ${CACHE})
