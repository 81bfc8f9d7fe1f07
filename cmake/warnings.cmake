# The warnings the project's C++ is held to, in one place: each product target asks for them by
# pcxfilter_warnings(), the tests' and benchmarks' folders by pcxfilter_folder_warnings().
# -Werror belongs to the project's own CI presets (PCXFILTER_WERROR); a packager's build, with a
# newer or another compiler that may find something new to warn of, gets the warnings alone.
option(PCXFILTER_WERROR "Treat compiler warnings as errors (set by the project's CI presets)" OFF)

set(PCXFILTER_WARNING_FLAGS "")
set(PCXFILTER_WERROR_FLAG "")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(PCXFILTER_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow)
  if(PCXFILTER_WERROR)
    set(PCXFILTER_WERROR_FLAG -Werror)
  endif()
endif()

# pcxfilter_warnings(TARGET [FLAG...]): the project's warnings, and any further FLAGs, on TARGET.
function(pcxfilter_warnings target)
  if(PCXFILTER_WARNING_FLAGS)
    target_compile_options(${target} PRIVATE ${PCXFILTER_WARNING_FLAGS} ${ARGN} ${PCXFILTER_WERROR_FLAG})
  endif()
endfunction()

# pcxfilter_folder_warnings(): the same warnings on every C++ target of the calling folder and
# those below it. Designated initializers that name only the fields a test is about are the
# fixtures' style, so leaving the others out is no warning there.
function(pcxfilter_folder_warnings)
  if(PCXFILTER_WARNING_FLAGS)
    set(flags ${PCXFILTER_WARNING_FLAGS} -Wno-missing-field-initializers ${PCXFILTER_WERROR_FLAG})
    list(JOIN flags "$<SEMICOLON>" joined)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${joined}>")
  endif()
endfunction()

# A clang AddressSanitizer build links the runtime as a shared library, as GCC does: the module
# and the libraries link with --no-undefined, and clang would put the runtime into executables
# only. The programs find it in clang's own directory. (The fuzz preset asks for it itself, with
# -shared-libasan; clang 14's shared ThreadSanitizer runtime crashes at start, so the tsan
# preset is GCC's.)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[a-z,]*address"
   AND NOT CMAKE_SHARED_LINKER_FLAGS MATCHES "-shared-lib")
  add_link_options(-shared-libsan)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                  OUTPUT_VARIABLE clangRuntimeDir OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND CMAKE_BUILD_RPATH ${clangRuntimeDir})
endif()
