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

# MPEG audio: the native decoder's source over libmpg123 built for wasm from
# Debian's source by scripts/web-mpg123 (which scripts/build web runs first).
set(QV_WEB_MPG123_DIR ${CMAKE_SOURCE_DIR}/build/web-deps/mpg123)
if(NOT EXISTS ${QV_WEB_MPG123_DIR}/lib/libmpg123.a)
  message(FATAL_ERROR "${QV_WEB_MPG123_DIR}/lib/libmpg123.a not found: run scripts/web-mpg123")
endif()
set(QV_WEB_MPG123_ARCHIVE ${QV_WEB_MPG123_DIR}/lib/libmpg123.a CACHE INTERNAL "")
target_sources(qv_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../mpeg_audio.cpp)
target_include_directories(qv_platform SYSTEM PRIVATE ${QV_WEB_MPG123_DIR}/include)
target_link_libraries(qv_platform PRIVATE ${QV_WEB_MPG123_ARCHIVE})
