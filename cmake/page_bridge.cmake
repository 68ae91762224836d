# The page bridge the native window injects, kept in its own script file and embedded at build
# time (beside the target, so that the build orders it before the window's source).
if(NOT VANTREL_TARGET_WINDOWS AND VANTREL_WINDOW)
  set(VANTREL_PAGE_BRIDGE ${CMAKE_BINARY_DIR}/generated/shell/gtk/page_bridge.h)
  add_custom_command(
    OUTPUT ${VANTREL_PAGE_BRIDGE}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/src/shell/gtk/page_bridge.js
            -DOUT=${VANTREL_PAGE_BRIDGE} -DNAME=kPageBridge -DSOURCE=src/shell/gtk/page_bridge.js
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/page_bridge.js
            ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    COMMENT "Embedding the window's page bridge"
    VERBATIM)
  target_sources(vantrel_engine PRIVATE ${VANTREL_PAGE_BRIDGE})
endif()
