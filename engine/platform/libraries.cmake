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
