# The installed layout (`cmake --install build --prefix P`, P the user's ~/.local unless given):
#   P/lib/corvelle/<version>/corvelle            the program
#   P/lib/corvelle/<version>/motor/              the engine's base beside it, as the resource folder expects
#   P/lib/corvelle/actual -> <version>           the version in use (the updater renames a new link over it)
#   P/bin/corvelle -> ../lib/corvelle/actual/corvelle
#   P/share/applications/app.corvelle.linux.desktop, P/share/icons/hicolor/<size>/apps/app.corvelle.linux.*
# The version folder is what a release package carries: nothing in it points outside it (the FFmpeg programs
# are small scripts calling the system's, not links), so the updater's safe unpacking takes it whole.
set(corvelle_id "app.corvelle.linux")
set(corvelle_version_dir "lib/corvelle/${PROJECT_VERSION}")
set(instalar_dir "${PROJECT_BINARY_DIR}/instalar")

foreach(PROGRAMA ffmpeg ffprobe)
  configure_file("${PROJECT_SOURCE_DIR}/app/instalar/ffmpeg.in" "${instalar_dir}/ffmpeg/${PROGRAMA}" @ONLY)
endforeach()

# The icons drawn from the brand mark (FFmpeg renders SVG through librsvg).
find_program(CORVELLE_FFMPEG ffmpeg REQUIRED)
set(marca "${PROJECT_SOURCE_DIR}/app/front/marca.svg")
set(iconos "")
foreach(lado 32 128 256)
  set(png "${instalar_dir}/iconos/${lado}/${corvelle_id}.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${instalar_dir}/iconos/${lado}"
    COMMAND "${CORVELLE_FFMPEG}" -v error -y -width ${lado} -height ${lado} -i "${marca}" -frames:v 1 "${png}"
    DEPENDS "${marca}"
    COMMENT "Icon ${lado} px"
    VERBATIM)
  list(APPEND iconos "${png}")
  install(FILES "${png}" DESTINATION "share/icons/hicolor/${lado}x${lado}/apps")
endforeach()
add_custom_target(corvelle_iconos ALL DEPENDS ${iconos})
install(FILES "${marca}" DESTINATION "share/icons/hicolor/scalable/apps" RENAME "${corvelle_id}.svg")

install(PROGRAMS "$<TARGET_FILE:corvelle>" DESTINATION "${corvelle_version_dir}")
install(PROGRAMS "$<TARGET_FILE:vion>" DESTINATION "${corvelle_version_dir}/motor/bin")
install(FILES "${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES.txt" DESTINATION "${corvelle_version_dir}/motor")
install(PROGRAMS "${instalar_dir}/ffmpeg/ffmpeg" "${instalar_dir}/ffmpeg/ffprobe"
  DESTINATION "${corvelle_version_dir}/motor/ffmpeg")

# The links and the desktop entry name the prefix the install runs with, which may differ from the configured one.
install(CODE "
  set(p \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${p}/bin\" \"\${p}/share/applications\")
  file(CREATE_LINK \"${PROJECT_VERSION}\" \"\${p}/lib/corvelle/.actual-nuevo\" SYMBOLIC)
  file(RENAME \"\${p}/lib/corvelle/.actual-nuevo\" \"\${p}/lib/corvelle/actual\")
  file(CREATE_LINK \"../lib/corvelle/actual/corvelle\" \"\${p}/bin/corvelle\" SYMBOLIC)
  set(CORVELLE_PROGRAMA_INSTALADO \"\${CMAKE_INSTALL_PREFIX}/bin/corvelle\")
  set(CORVELLE_ID \"${corvelle_id}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/app/instalar/corvelle.desktop.in\"
    \"\${p}/share/applications/${corvelle_id}.desktop\" @ONLY)
  message(STATUS \"Installed: \${p}/bin/corvelle -> lib/corvelle/actual -> ${PROJECT_VERSION}\")
")
