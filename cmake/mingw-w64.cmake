# Cross-building for Windows x86-64 with Debian's mingw-w64 (posix threads), the programs run
# under Wine. The libraries we build ourselves (SQLite, libsodium, Brotli, GoogleTest, ...) live
# in a sysroot of their own, which scripts/windows-build.sh fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTREL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTREL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTREL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTREL_MINGW}-windres)
set(CMAKE_AR ${VANTREL_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VANTREL_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# The sysroot with our own builds of the libraries, and the Wine prefix the programs run in.
if(NOT VANTREL_WIN_SYSROOT)
  set(VANTREL_WIN_SYSROOT "$ENV{VANTREL_WIN_SYSROOT}")
endif()
if(NOT VANTREL_WIN_SYSROOT)
  message(FATAL_ERROR "VANTREL_WIN_SYSROOT is not set: run scripts/windows-build.sh")
endif()
if(NOT VANTREL_WINE_PREFIX)
  set(VANTREL_WINE_PREFIX "${VANTREL_WIN_SYSROOT}/../wine")
endif()
# try_compile projects read the toolchain again: hand the two folders on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTREL_WIN_SYSROOT VANTREL_WINE_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_MINGW} ${VANTREL_WIN_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${VANTREL_WIN_SYSROOT})

# pkg-config looks at the sysroot only, never at the Linux machine's own .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${VANTREL_WIN_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Windows 10 and later; one self-contained executable (no libstdc++/winpthread DLLs beside it).
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and gtest_discover_tests run the test programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh;${VANTREL_WINE_PREFIX}")
