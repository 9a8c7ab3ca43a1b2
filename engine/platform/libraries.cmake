# Third-party libraries of the platform layer, linked to qv_platform only.
# The browser build has its own (platform/web/libraries.cmake).
if(EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/web/libraries.cmake)
  return()
endif()

find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(qv_platform PRIVATE PNG::PNG JPEG::JPEG)

find_package(PkgConfig REQUIRED)

# Window, display, keyboard and joypads.
if(NOT TARGET PkgConfig::QV_SDL2)
  pkg_check_modules(QV_SDL2 REQUIRED IMPORTED_TARGET sdl2)
endif()
target_link_libraries(qv_platform PRIVATE PkgConfig::QV_SDL2)

# The pkg-config modules a program linking the static libqv.a needs too
# (engine/package.cmake); JPEG has no module and is listed there.
set(QV_PLATFORM_PKG_MODULES sdl2 libpng libmpg123 vorbisfile fluidsynth)

# Sound: the output device (SDL2 above), MPEG audio and Ogg Vorbis decoding,
# MIDI synthesis.
pkg_check_modules(QV_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(QV_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(QV_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
target_link_libraries(qv_platform PRIVATE PkgConfig::QV_MPG123 PkgConfig::QV_VORBISFILE
                      PkgConfig::QV_FLUIDSYNTH)

# Fonts: faces found by family name and glyphs rasterised (iconv, for the
# character sets, is part of the C library).
pkg_check_modules(QV_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(QV_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(qv_platform PRIVATE PkgConfig::QV_FREETYPE PkgConfig::QV_FONTCONFIG)
list(APPEND QV_PLATFORM_PKG_MODULES freetype2 fontconfig)

# The window's X connection, watched for a server that goes away.
pkg_check_modules(QV_X11LIB REQUIRED IMPORTED_TARGET x11)
target_link_libraries(qv_platform PRIVATE PkgConfig::QV_X11LIB)
list(APPEND QV_PLATFORM_PKG_MODULES x11)
# Movies: demuxing, decoding, pixel conversion and resampling.
pkg_check_modules(QV_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale
                  libswresample)
target_link_libraries(qv_platform PRIVATE PkgConfig::QV_FFMPEG)
list(APPEND QV_PLATFORM_PKG_MODULES libavformat libavcodec libavutil libswscale libswresample)
