# The browser build (Emscripten): libqv.a for wasm, the game's rules, and
# the replay tool as a node program (pomikan-replay.js + .wasm) that reads
# the real file system, with the game's data/ beside it.

# The game's rules, as in game/CMakeLists.txt.
file(GLOB POMIKAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/game/*.cpp)
list(REMOVE_ITEM POMIKAN_SOURCES ${CMAKE_SOURCE_DIR}/game/entry.cpp
     ${CMAKE_SOURCE_DIR}/game/page_state.cpp)
add_library(pomikan_game STATIC ${POMIKAN_SOURCES})
target_include_directories(pomikan_game PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(pomikan_game PUBLIC qv)

# One archive of every folder's objects (the folders as engine/ lists them).
get_directory_property(QV_LAYER_ORDER DIRECTORY ${CMAKE_SOURCE_DIR}/engine DEFINITION QV_LAYER_ORDER)
set(QV_MRI "CREATE ${CMAKE_BINARY_DIR}/lib/libqv.a\n")
set(QV_ALL_LAYERS "")
foreach(layer IN LISTS QV_LAYER_ORDER)
  string(APPEND QV_MRI "ADDLIB $<TARGET_FILE:qv_${layer}>\n")
  list(APPEND QV_ALL_LAYERS qv_${layer})
endforeach()

# The pixel loops' SSE2 fast paths (memimg's blitters, display's screen
# conversion) compiled for wasm SIMD: Emscripten's SSE2 header maps each
# intrinsic they use onto one 128-bit wasm instruction (the build already
# has -msimd128), so the page runs the same packed-integer kernels as the
# native build and gives the same pixels.
target_compile_options(qv_memimg PRIVATE -msse2)
target_compile_options(qv_display PRIVATE -msse2)
# The decoders built from source for wasm go in too, so that a game links
# libqv.a alone.
string(APPEND QV_MRI "ADDLIB ${QV_WEB_MPG123_ARCHIVE}\n")
string(APPEND QV_MRI "SAVE\nEND\n")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/libqv.mri CONTENT "${QV_MRI}")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/lib/libqv.a
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/lib/libqv.a
  COMMAND ${CMAKE_AR} -M < ${CMAKE_BINARY_DIR}/package/libqv.mri
  DEPENDS ${QV_ALL_LAYERS} ${CMAKE_BINARY_DIR}/package/libqv.mri ${QV_WEB_MPG123_ARCHIVE}
  COMMENT "Gathering the engine's folders into libqv.a"
  VERBATIM)
add_custom_target(qv_static_archive ALL DEPENDS ${CMAKE_BINARY_DIR}/lib/libqv.a)

# Programs for node: the real file system (NODERAWFS), so the command
# line's paths and the folders beside the script work as they do natively.
function(qv_web_node_program target)
  add_executable(${target} ${ARGN})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(${target} PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1
                      -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                        SUFFIX ".js")
endfunction()

# The replay tool, with the game's data beside it.
qv_web_node_program(pomikan-replay ${CMAKE_SOURCE_DIR}/tools/replay/replay.cpp
                    ${CMAKE_SOURCE_DIR}/tools/replay/script.cpp)
target_link_libraries(pomikan-replay PRIVATE pomikan_game qv)

# The command-line tool: its image command shows what the web readers make
# of a file (tests/web compares it with the native tool's).
file(GLOB QVTOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/qvtool/*.cpp)
qv_web_node_program(qvtool ${QVTOOL_SOURCES})
target_link_libraries(qvtool PRIVATE qv)

# Beside the script: the game's data, and the faces of the font service
# (engine/platform/web/font_raster_web.cpp) in fonts/.
set(QV_WEB_FONTS /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
    /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf)
foreach(font IN LISTS QV_WEB_FONTS)
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "${font} not found: install fonts-dejavu-core and fonts-ipafont-gothic (scripts/setup)")
  endif()
endforeach()
add_custom_command(TARGET pomikan-replay POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/data
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fonts
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QV_WEB_FONTS} ${CMAKE_BINARY_DIR}/fonts)

# The example page for game developers (examples/web/): one C++ file over
# qv.h linked with libqv.a as a game links it, its shell page, a PNG and a
# face preloaded into the page's files, in build/web/example/.
set(QV_EXAMPLE_DIR ${CMAKE_SOURCE_DIR}/examples/web)
add_executable(qv_web_example ${QV_EXAMPLE_DIR}/example.cpp)
target_include_directories(qv_web_example PRIVATE ${CMAKE_SOURCE_DIR}/include)
add_dependencies(qv_web_example qv_static_archive)
target_link_libraries(qv_web_example PRIVATE ${CMAKE_BINARY_DIR}/lib/libqv.a)
target_link_options(qv_web_example PRIVATE -sENVIRONMENT=web -sASYNCIFY -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=64MB -sEXPORTED_RUNTIME_METHODS=FS
  -sMINIFY_HTML=0 "SHELL:--shell-file ${QV_EXAMPLE_DIR}/shell.html"
  "SHELL:--preload-file ${QV_EXAMPLE_DIR}/potato.png@/potato.png"
  "SHELL:--preload-file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf@/fonts/DejaVuSans.ttf")
set_target_properties(qv_web_example PROPERTIES OUTPUT_NAME example SUFFIX ".html"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/example
  LINK_DEPENDS "${QV_EXAMPLE_DIR}/shell.html;${QV_EXAMPLE_DIR}/potato.png;${CMAKE_BINARY_DIR}/lib/libqv.a")
# The game's page: pomikan.html, .js, .wasm and .data (the game's data/ and
# the faces, cut down by scripts/web-font-subset.py, in the page's files).
# The game's blocking loop runs as it is: ASYNCIFY keeps its stack over the
# engine's waits, the only places that give the browser its turn
# (emscripten_sleep in platform/web/page_web.cpp, the one asynchronous
# import). Calls through pointers and the exception wrappers stay
# instrumented: the loop reaches the waits through them (QV_WEB_ASYNCIFY=OFF
# leaves it out, to measure what it costs; the page then stops at its first
# wait).
find_program(QV_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(QV_PAGE_FONTS ${CMAKE_BINARY_DIR}/page-fonts)
set(QV_PAGE_FONT_FILES "")
foreach(font IN LISTS QV_WEB_FONTS)
  get_filename_component(name ${font} NAME)
  list(APPEND QV_PAGE_FONT_FILES ${QV_PAGE_FONTS}/${name})
endforeach()
add_custom_command(OUTPUT ${QV_PAGE_FONT_FILES}
  COMMAND ${QV_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/web-font-subset.py ${QV_PAGE_FONTS} ${QV_WEB_FONTS}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/web-font-subset.py ${QV_WEB_FONTS}
  COMMENT "Cutting the page's faces down (fonttools)"
  VERBATIM)
add_custom_target(qv_page_fonts DEPENDS ${QV_PAGE_FONT_FILES})

option(QV_WEB_ASYNCIFY "the page's loop through ASYNCIFY" ON)
add_executable(pomikan-page ${CMAKE_SOURCE_DIR}/game/entry.cpp ${CMAKE_SOURCE_DIR}/game/web/page_state.cpp
               ${CMAKE_SOURCE_DIR}/tools/replay/script.cpp)
target_include_directories(pomikan-page PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(pomikan-page PRIVATE pomikan_game qv)
add_dependencies(pomikan-page qv_page_fonts)
file(GLOB_RECURSE QV_GAME_DATA CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*)
set(QV_PAGE_ASYNCIFY "")
if(QV_WEB_ASYNCIFY)
  set(QV_PAGE_ASYNCIFY -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536
      "-sASYNCIFY_IMPORTS=['emscripten_sleep']")
endif()
target_link_options(pomikan-page PRIVATE -sENVIRONMENT=web ${QV_PAGE_ASYNCIFY}
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sEXIT_RUNTIME=0 -sMINIFY_HTML=0
  "-sEXPORTED_RUNTIME_METHODS=['FS']"
  "SHELL:--shell-file ${CMAKE_SOURCE_DIR}/game/web/shell.html"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/data@/data"
  "SHELL:--preload-file ${QV_PAGE_FONTS}@/fonts")
set_target_properties(pomikan-page PROPERTIES OUTPUT_NAME pomikan SUFFIX ".html"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LINK_DEPENDS "${CMAKE_SOURCE_DIR}/game/web/shell.html;${QV_PAGE_FONT_FILES};${QV_GAME_DATA}")
