# The engine as an installable library: libqv.a (every folder's objects in
# one archive), libqv.so (exporting the public calls of include/qv.h and
# nothing else), the header, a CMake package (find_package(QV) gives QV::qv
# and QV::qv_static) and qv.pc for pkg-config.
#
# The layer libraries are built position-independent for the shared one.
foreach(layer IN LISTS QV_LAYER_ORDER)
  set_target_properties(qv_${layer} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(qv_${layer} PRIVATE -fno-semantic-interposition)
endforeach()

set(QV_VERSION 0.1.0)
set(QV_GEN ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${QV_GEN})

# The exported names: every function declared in qv.h (a line that starts
# with a return type and holds "Name(").
file(STRINGS ${CMAKE_SOURCE_DIR}/include/qv.h QV_HEADER_LINES)
set(QV_PUBLIC_CALLS "")
foreach(line IN LISTS QV_HEADER_LINES)
  if(line MATCHES "^(const |unsigned )?(int|void|char|double|float|long long|long|unsigned|int64_t|uint32_t)[ *]+([A-Za-z_][A-Za-z0-9_]*)\\(")
    list(APPEND QV_PUBLIC_CALLS ${CMAKE_MATCH_3})
  endif()
endforeach()
list(REMOVE_DUPLICATES QV_PUBLIC_CALLS)
list(JOIN QV_PUBLIC_CALLS ";\n    " QV_MAP_NAMES)
file(WRITE ${QV_GEN}/qv.map "{\n  global:\n    ${QV_MAP_NAMES};\n  local: *;\n};\n")
list(JOIN QV_PUBLIC_CALLS "\n" QV_NAMES_TEXT)
file(WRITE ${QV_GEN}/public_calls.txt "${QV_NAMES_TEXT}\n")

set(QV_ALL_LAYERS "")
foreach(layer IN LISTS QV_LAYER_ORDER)
  list(APPEND QV_ALL_LAYERS qv_${layer})
endforeach()

# Shared: the whole of every folder's archive, with only the public calls
# left global.
file(WRITE ${QV_GEN}/shared.cpp "// The shared library is made of the engine's folder libraries.\n")
add_library(qv_shared SHARED ${QV_GEN}/shared.cpp)
set(QV_LAYER_FILES "")
foreach(layer IN LISTS QV_LAYER_ORDER)
  list(APPEND QV_LAYER_FILES $<TARGET_FILE:qv_${layer}>)
endforeach()
target_link_options(qv_shared PRIVATE LINKER:--whole-archive ${QV_LAYER_FILES} LINKER:--no-whole-archive)
# The folders once more, for their third-party libraries.
target_link_libraries(qv_shared PRIVATE qv_runtime)
add_dependencies(qv_shared ${QV_ALL_LAYERS})
target_link_options(qv_shared PRIVATE -Wl,--version-script=${QV_GEN}/qv.map -Wl,--no-undefined)
set_target_properties(qv_shared PROPERTIES OUTPUT_NAME qv VERSION ${QV_VERSION} SOVERSION 0
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
                      LINK_DEPENDS ${QV_GEN}/qv.map)

# Static: one archive of every folder's objects.
set(QV_MRI "CREATE ${CMAKE_BINARY_DIR}/lib/libqv.a\n")
foreach(layer IN LISTS QV_LAYER_ORDER)
  string(APPEND QV_MRI "ADDLIB $<TARGET_FILE:qv_${layer}>\n")
endforeach()
string(APPEND QV_MRI "SAVE\nEND\n")
file(GENERATE OUTPUT ${QV_GEN}/libqv.mri CONTENT "${QV_MRI}")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/lib/libqv.a
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/lib/libqv.a
  COMMAND ${CMAKE_AR} -M < ${QV_GEN}/libqv.mri
  DEPENDS ${QV_ALL_LAYERS} ${QV_GEN}/libqv.mri
  COMMENT "Gathering the engine's folders into libqv.a"
  VERBATIM)
add_custom_target(qv_static_archive ALL DEPENDS ${CMAKE_BINARY_DIR}/lib/libqv.a)

# What a program linking the static archive needs besides it: the
# platform layer's libraries, as pkg-config modules and plain libraries.
set(QV_PKG_MODULES ${QV_PLATFORM_PKG_MODULES})
list(JOIN QV_PKG_MODULES " " QV_PC_REQUIRES_PRIVATE)
set(QV_PC_LIBS_PRIVATE "-ljpeg -lstdc++ -lm -lpthread")

include(GNUInstallDirs)
# The .pc file finds its folders from where it lies, so a copy installed
# under any prefix works.
file(RELATIVE_PATH QV_PC_INCLUDE_FROM_LIB /p/${CMAKE_INSTALL_LIBDIR} /p/${CMAKE_INSTALL_INCLUDEDIR})
configure_file(${CMAKE_SOURCE_DIR}/cmake/qv.pc.in ${QV_GEN}/qv.pc @ONLY)
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QVConfig.cmake.in ${QV_GEN}/QVConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QV
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${QV_GEN}/QVConfigVersion.cmake VERSION ${QV_VERSION}
                                 COMPATIBILITY SameMinorVersion)

install(TARGETS qv_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_BINARY_DIR}/lib/libqv.a DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/qv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${QV_GEN}/qv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${QV_GEN}/QVConfig.cmake ${QV_GEN}/QVConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QV)
