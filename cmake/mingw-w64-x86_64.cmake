# Cross-building the Windows x64 files (pcxfilter.dll, hostutil.dll, pcxhost.exe, the tests)
# on Linux with Debian's MinGW-w64, running what was built under Wine.
#
# The POSIX-threads flavour of the compiler is named outright, not whichever one the system's
# alternatives point at: its libstdc++ has std::mutex and std::thread (the win32 flavour of
# GCC 12 has neither), and every binary links its runtime statically (-static), so none of them
# needs libgcc_s, libstdc++-6 or libwinpthread beside it, on Windows or under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump for PE files")

# Target headers and libraries come from the MinGW root and from the libraries built for it
# into the build tree (PCXFILTER_WINDOWS_DEPS, libpng); programs always from the build machine.
set(PCXFILTER_WINDOWS_DEPS "" CACHE PATH "Prefix holding libraries cross-built for MinGW")
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${PCXFILTER_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${PCXFILTER_WINDOWS_DEPS}/lib/pkgconfig:/usr/${MINGW_TRIPLET}/lib/pkgconfig")
# zlib from libz.a, not the import library of zlib1.dll, so pcxhost.exe stays self-contained.
set(ZLIB_USE_STATIC_LIBS ON)

# GCC 12's -Wrestrict misreads libstdc++'s inlined std::string appends (GCC bug 105329); the
# MinGW build of libstdc++ trips it where the Linux one does not, and -Werror makes it fatal.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# Release files ship without their DWARF symbols, which no Windows debugger reads anyway:
# pcxfilter.dll shrinks from about 105 KiB to 26 KiB, hostutil.dll from 700 KiB to 200 KiB.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")

# CTest and gtest_discover_tests run the .exe files through Wine (wine-run.sh beside this file:
# quiet, headless), in a prefix of the build tree's own.
set(PCXFILTER_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix for the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${PCXFILTER_WINEPREFIX})
