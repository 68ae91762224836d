# The interface: built from ui/ with Vite into the build folder, then embedded into the engine
# library by tools/embed_assets (one Brotli-compressed string literal per file).

find_program(VANTREL_NPM npm)
if(NOT VANTREL_NPM)
  message(FATAL_ERROR "npm was not found: run ./scripts/setup.sh first")
endif()
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(VANTREL_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(VANTREL_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(VANTREL_UI_STAMP ${CMAKE_BINARY_DIR}/ui-dist.stamp)
set(VANTREL_UI_EMBEDDED ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp)

file(GLOB_RECURSE VANTREL_UI_SOURCES CONFIGURE_DEPENDS ${VANTREL_UI_DIR}/src/*)
set(VANTREL_UI_INPUTS ${VANTREL_UI_SOURCES}
    ${VANTREL_UI_DIR}/index.html ${VANTREL_UI_DIR}/package.json ${VANTREL_UI_DIR}/package-lock.json
    ${VANTREL_UI_DIR}/vite.config.ts ${VANTREL_UI_DIR}/tsconfig.json)

add_custom_command(
  OUTPUT ${VANTREL_UI_STAMP}
  COMMAND ${CMAKE_COMMAND} -DNPM=${VANTREL_NPM} -DUI_DIR=${VANTREL_UI_DIR} -DDIST=${VANTREL_UI_DIST}
          -DSTAMP=${VANTREL_UI_STAMP} -P ${CMAKE_SOURCE_DIR}/cmake/build_ui.cmake
  DEPENDS ${VANTREL_UI_INPUTS} ${CMAKE_SOURCE_DIR}/cmake/build_ui.cmake
  COMMENT "Building the interface (ui/)"
  VERBATIM)

# The generator runs on the build machine; a cross build runs it through its emulator.
add_executable(vantrel_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(vantrel_embed_assets PRIVATE vantrel_flags PkgConfig::BROTLIENC)
set(VANTREL_EMBED_RUNNER "")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(VANTREL_EMBED_RUNNER ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

add_custom_command(
  OUTPUT ${VANTREL_UI_EMBEDDED}
  COMMAND ${VANTREL_EMBED_RUNNER} $<TARGET_FILE:vantrel_embed_assets> ${VANTREL_UI_DIST} ${VANTREL_UI_EMBEDDED}
  DEPENDS vantrel_embed_assets ${VANTREL_UI_STAMP}
  COMMENT "Embedding the interface files"
  VERBATIM)

target_sources(vantrel_engine PRIVATE ${VANTREL_UI_EMBEDDED})
target_link_libraries(vantrel_engine PUBLIC PkgConfig::BROTLIDEC)
