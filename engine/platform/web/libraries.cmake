# Libraries of the browser build's platform layer: Emscripten's own headers
# and system libraries, and Debian's header-only stb decoders. The faces of
# the font service are packed into the program's file system (see
# cmake/web.cmake).
find_path(QV_STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT QV_STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb_image.h not found: install libstb-dev (scripts/setup)")
endif()
# Only the stb headers: the rest of /usr/include is the host's, not wasm's.
target_include_directories(qv_platform SYSTEM PRIVATE ${QV_STB_INCLUDE_DIR})
