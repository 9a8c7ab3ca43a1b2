# Third-party libraries of the platform layer, linked to qv_platform only.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(qv_platform PRIVATE PNG::PNG JPEG::JPEG)

find_package(PkgConfig REQUIRED)

# Window, display, keyboard and joypads.
if(NOT TARGET PkgConfig::QV_SDL2)
  pkg_check_modules(QV_SDL2 REQUIRED IMPORTED_TARGET sdl2)
endif()
target_link_libraries(qv_platform PRIVATE PkgConfig::QV_SDL2)

# Sound: the output device (SDL2 above), MPEG audio and Ogg Vorbis decoding,
# MIDI synthesis.
pkg_check_modules(QV_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(QV_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(QV_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
target_link_libraries(qv_platform PRIVATE PkgConfig::QV_MPG123 PkgConfig::QV_VORBISFILE
                      PkgConfig::QV_FLUIDSYNTH)

# Movies: demuxing, decoding, pixel conversion and resampling.
pkg_check_modules(QV_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale
                  libswresample)
target_link_libraries(qv_platform PRIVATE PkgConfig::QV_FFMPEG)
