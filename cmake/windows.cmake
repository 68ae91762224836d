# What only the Windows build has: the system libraries of the Win32 backend, and the
# executable's own resources (version, icon, manifest) in the GUI subsystem.
# (version: the tests read the executable's version resource.)
target_link_libraries(vantrel_engine PUBLIC advapi32 shell32 ole32 uuid ntdll powrprof ws2_32 mswsock version bcrypt winhttp)

enable_language(RC)

# The icon comes from the interface's emblem; until the emblem exists, from a placeholder
# drawn at build time.
file(GLOB VANTREL_EMBLEM CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/ui/src/assets/*emblem*.png ${CMAKE_SOURCE_DIR}/ui/public/*emblem*.png)
list(SORT VANTREL_EMBLEM)
set(VANTREL_ICON ${CMAKE_BINARY_DIR}/resources/vantrel.ico)
if(VANTREL_EMBLEM)
  list(GET VANTREL_EMBLEM 0 VANTREL_EMBLEM)
  set(VANTREL_ICON_SOURCE ${VANTREL_EMBLEM})
  set(VANTREL_ICON_DEPENDS ${VANTREL_EMBLEM})
else()
  set(VANTREL_ICON_SOURCE ${CMAKE_BINARY_DIR}/resources/placeholder-emblem.png)
  add_custom_command(
    OUTPUT ${VANTREL_ICON_SOURCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
    COMMAND convert -size 256x256 xc:none -fill "#0f172a" -draw "roundrectangle 8,8 247,247 48,48"
            -fill "#22d3ee" -draw "polygon 56,64 100,64 128,164 156,64 200,64 150,200 106,200"
            PNG32:${VANTREL_ICON_SOURCE}
    COMMENT "Drawing the placeholder emblem"
    VERBATIM)
  set(VANTREL_ICON_DEPENDS ${VANTREL_ICON_SOURCE})
endif()
# Six 32-bit images: 16, 24, 32, 48 and 64 as bitmaps, 256 as PNG.
add_custom_command(
  OUTPUT ${VANTREL_ICON}
  COMMAND convert ${VANTREL_ICON_SOURCE} -background none -resize 256x256 -gravity center
          -extent 256x256 -define icon:auto-resize=256,64,48,32,24,16 ${VANTREL_ICON}
  DEPENDS ${VANTREL_ICON_DEPENDS}
  COMMENT "Making the executable's icon"
  VERBATIM)

set(VANTREL_MANIFEST ${CMAKE_SOURCE_DIR}/src/shell/win/vantrel.manifest)
configure_file(${CMAKE_SOURCE_DIR}/src/shell/win/vantrel.rc.in ${CMAKE_BINARY_DIR}/resources/vantrel.rc
               @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/resources/vantrel.rc PROPERTIES
  OBJECT_DEPENDS "${VANTREL_ICON};${VANTREL_MANIFEST}")
target_sources(vantrel PRIVATE ${CMAKE_BINARY_DIR}/resources/vantrel.rc)
set_target_properties(vantrel PROPERTIES WIN32_EXECUTABLE ON)

# The whole executable under Wine, reached from Linux through the loopback bridge.
if(VANTREL_TESTS)
  add_test(NAME WinServe.AnswersAppVersionThroughTheGuardedBridge
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-serve-test.sh $<TARGET_FILE:vantrel>
                   ${VANTREL_WINE_PREFIX} ${PROJECT_VERSION})
  set_tests_properties(WinServe.AnswersAppVersionThroughTheGuardedBridge PROPERTIES TIMEOUT 120)
endif()
