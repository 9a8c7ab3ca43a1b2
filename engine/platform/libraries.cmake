# Third-party libraries of the platform layer, found through pkg-config and
# linked only here.
find_package(PkgConfig REQUIRED)

# Sound: the output device, MPEG audio and Ogg Vorbis decoding, MIDI synthesis.
pkg_check_modules(QV_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(QV_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(QV_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(QV_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
target_link_libraries(qv_platform PRIVATE PkgConfig::QV_SDL2 PkgConfig::QV_MPG123
                      PkgConfig::QV_VORBISFILE PkgConfig::QV_FLUIDSYNTH)
