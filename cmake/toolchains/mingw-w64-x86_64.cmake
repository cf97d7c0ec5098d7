# Cross-compiles the helper and the shared code for 64-bit Windows with
# Debian's mingw-w64 (the posix thread model: std::thread and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# Libraries built for mingw by tools/mingw_dependencies.sh live under this prefix.
if(NOT ORBIQ_MINGW_PREFIX)
  set(ORBIQ_MINGW_PREFIX "$ENV{HOME}/.cache/orbiq-mingw/x86_64")
endif()
set(ORBIQ_MINGW_PREFIX "${ORBIQ_MINGW_PREFIX}" CACHE PATH "Prefix of the libraries built for mingw-w64")

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${ORBIQ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: no libstdc++, libgcc or winpthread DLLs to ship or
# to find on Wine's path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
