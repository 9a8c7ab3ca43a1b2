# Third-party libraries of the platform layer, linked to qv_platform only.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(qv_platform PRIVATE PNG::PNG JPEG::JPEG)
