# The installed layout (`cmake --install build --prefix P`, P the installing user's ~/.local unless given):
#   P/lib/corvelle/<version>/corvelle            the program
#   P/lib/corvelle/<version>/motor/              the engine's base beside it, as the resource folder expects: the
#                                                engine in bin/ with the data file it reads beside itself, and the
#                                                music module's program (tunecut) that adds a song of the user's
#   P/lib/corvelle/<version>/version             the version, which the updater checks in a package
#   P/lib/corvelle/actual -> <version>           the version in use (the updater renames a new link over it)
#   P/bin/corvelle -> ../lib/corvelle/actual/corvelle
#   P/bin/tunecut -> ../lib/corvelle/actual/motor/bin/tunecut    the command the music step tells the user to run
#   P/bin/vion -> ../lib/corvelle/actual/motor/bin/vion          the engine's command line
#   P/share/applications/app.corvelle.linux.desktop, P/share/icons/hicolor/<size>/apps/app.corvelle.linux.*
#   P/share/metainfo/app.corvelle.linux.metainfo.xml             what software centres show of it (AppStream)
#   P/share/man/man1/{corvelle,vion,tunecut}.1                   one manual page per program on the PATH
# Every file and link goes through CMake's install rules, so install_manifest.txt lists them all. The version
# folder is what a release package carries: nothing in it points outside it (the FFmpeg programs are small
# scripts calling the system's, not links), so the updater's safe unpacking takes it whole.
set(corvelle_id "app.corvelle.linux")
set(corvelle_version_dir "lib/corvelle/${PROJECT_VERSION}")
set(instalar_dir "${PROJECT_BINARY_DIR}/instalar")

# The default prefix is the ~/.local of whoever installs, resolved when the install runs (the build may have been
# configured by someone else); CMakeLists.txt leaves this mark in its place.
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "~/.local")
    if("$ENV{HOME}" STREQUAL "")
      message(FATAL_ERROR "HOME is not set: give the install a prefix (cmake --install build --prefix P)")
    endif()
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local")
  endif()
  # A relative prefix or stage (--prefix "inst/p", DESTDIR=stage) is the one below the folder the install runs in,
  # made absolute before anything is written: the desktop entry, its messages and its list name it from anywhere.
  if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
    get_filename_component(CMAKE_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  endif()
  if(NOT "$ENV{DESTDIR}" STREQUAL "" AND NOT IS_ABSOLUTE "$ENV{DESTDIR}")
    get_filename_component(corvelle_escena "$ENV{DESTDIR}" ABSOLUTE)
    set(ENV{DESTDIR} "${corvelle_escena}")
  endif()
]])
# Before anything is written: the room the install needs, and the install manifest of this install (app/instalar/
# previo.cmake.in). Its list is filled below, rule by rule: the file each rule installs and where, relative to the
# prefix.
set(corvelle_instalados "")
install(SCRIPT "${instalar_dir}/previo.cmake")

# Every install is stripped, as a release is: the debug sections are most of the programs' size (and carry the
# build's paths), and the update's room check weighs the installed version folder. The programs are stripped here
# in the build tree, so that the install writes only the stripped ones (about 14 MB, where the programs as built
# are some 85 MB) and a strip that fails fails the build.
set(despojados "${instalar_dir}/despojados")
# The program installed is the one without the tests' routes (corvelle_entrega, app/CMakeLists.txt).
foreach(PROGRAMA corvelle vion tunecut)
  set(objetivo ${PROGRAMA})
  if(PROGRAMA STREQUAL "corvelle")
    set(objetivo corvelle_entrega)
  endif()
  add_custom_command(OUTPUT "${despojados}/${PROGRAMA}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${despojados}"
    COMMAND "${CMAKE_STRIP}" -o "${despojados}/${PROGRAMA}.nuevo" "$<TARGET_FILE:${objetivo}>"
    COMMAND "${CMAKE_COMMAND}" -E rename "${despojados}/${PROGRAMA}.nuevo" "${despojados}/${PROGRAMA}"
    DEPENDS ${objetivo}
    COMMENT "Stripping ${PROGRAMA} for the install"
    VERBATIM)
endforeach()
add_custom_target(corvelle_despojados ALL DEPENDS "${despojados}/corvelle" "${despojados}/vion" "${despojados}/tunecut")

foreach(PROGRAMA ffmpeg ffprobe)
  configure_file("${PROJECT_SOURCE_DIR}/app/instalar/ffmpeg.in" "${instalar_dir}/ffmpeg/${PROGRAMA}" @ONLY)
endforeach()

# The icons drawn from the brand mark (FFmpeg renders SVG through librsvg).
find_program(CORVELLE_FFMPEG ffmpeg REQUIRED)
set(marca "${PROJECT_SOURCE_DIR}/app/front/marca.svg")
set(iconos "")
foreach(lado 32 48 128 256)
  set(png "${instalar_dir}/iconos/${lado}/${corvelle_id}.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${instalar_dir}/iconos/${lado}"
    COMMAND "${CORVELLE_FFMPEG}" -v error -y -width ${lado} -height ${lado} -i "${marca}" -frames:v 1 "${png}"
    DEPENDS "${marca}"
    COMMENT "Icon ${lado} px"
    VERBATIM)
  list(APPEND iconos "${png}")
  install(FILES "${png}" DESTINATION "share/icons/hicolor/${lado}x${lado}/apps")
  list(APPEND corvelle_instalados "${png}|share/icons/hicolor/${lado}x${lado}/apps/${corvelle_id}.png")
endforeach()
add_custom_target(corvelle_iconos ALL DEPENDS ${iconos})
install(FILES "${marca}" DESTINATION "share/icons/hicolor/scalable/apps" RENAME "${corvelle_id}.svg")
list(APPEND corvelle_instalados "${marca}|share/icons/hicolor/scalable/apps/${corvelle_id}.svg")

# What software centres show (AppStream), and a manual page per program the install puts on the PATH.
set(metainfo "${PROJECT_SOURCE_DIR}/app/instalar/${corvelle_id}.metainfo.xml")
install(FILES "${metainfo}" DESTINATION "share/metainfo")
list(APPEND corvelle_instalados "${metainfo}|share/metainfo/${corvelle_id}.metainfo.xml")
set(CORVELLE_VERSION "${PROJECT_VERSION}")
foreach(PROGRAMA corvelle vion tunecut)
  configure_file("${PROJECT_SOURCE_DIR}/app/instalar/man/${PROGRAMA}.1.in" "${instalar_dir}/man/${PROGRAMA}.1" @ONLY)
  install(FILES "${instalar_dir}/man/${PROGRAMA}.1" DESTINATION "share/man/man1")
  list(APPEND corvelle_instalados "${instalar_dir}/man/${PROGRAMA}.1|share/man/man1/${PROGRAMA}.1")
endforeach()

install(PROGRAMS "${despojados}/corvelle" DESTINATION "${corvelle_version_dir}")
install(PROGRAMS "${despojados}/vion" "${despojados}/tunecut" DESTINATION "${corvelle_version_dir}/motor/bin")
set(plantilla "${PROJECT_SOURCE_DIR}/engine/music/style_template.json")
install(FILES "${plantilla}" DESTINATION "${corvelle_version_dir}/motor/bin")
install(FILES "${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES.txt" DESTINATION "${corvelle_version_dir}/motor")
# The version the program answers, where the updater reads it in a package before switching to it.
file(CONFIGURE OUTPUT "${instalar_dir}/version" CONTENT "${PROJECT_VERSION}\n")
install(FILES "${instalar_dir}/version" DESTINATION "${corvelle_version_dir}")
install(PROGRAMS "${instalar_dir}/ffmpeg/ffmpeg" "${instalar_dir}/ffmpeg/ffprobe"
  DESTINATION "${corvelle_version_dir}/motor/ffmpeg")
list(APPEND corvelle_instalados
  "${despojados}/corvelle|${corvelle_version_dir}/corvelle"
  "${despojados}/vion|${corvelle_version_dir}/motor/bin/vion"
  "${despojados}/tunecut|${corvelle_version_dir}/motor/bin/tunecut"
  "${plantilla}|${corvelle_version_dir}/motor/bin/style_template.json"
  "${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES.txt|${corvelle_version_dir}/motor/THIRD_PARTY_NOTICES.txt"
  "${instalar_dir}/version|${corvelle_version_dir}/version"
  "${instalar_dir}/ffmpeg/ffmpeg|${corvelle_version_dir}/motor/ffmpeg/ffmpeg"
  "${instalar_dir}/ffmpeg/ffprobe|${corvelle_version_dir}/motor/ffmpeg/ffprobe"
  # What the links script makes (a few bytes each).
  "|lib/corvelle/actual" "|bin/corvelle" "|bin/tunecut" "|bin/vion" "|share/applications/${corvelle_id}.desktop")
set(CORVELLE_INSTALADOS "${corvelle_instalados}")
set(CORVELLE_BUILD_DIR "${PROJECT_BINARY_DIR}")
configure_file("${PROJECT_SOURCE_DIR}/app/instalar/previo.cmake.in" "${instalar_dir}/previo.cmake" @ONLY)

# The links and the desktop entry: the entry names the prefix the install runs with, so both are made then.
set(CORVELLE_VERSION "${PROJECT_VERSION}")
set(CORVELLE_ID "${corvelle_id}")
set(CORVELLE_ENTRADA_IN "${PROJECT_SOURCE_DIR}/app/instalar/corvelle.desktop.in")
set(CORVELLE_INSTALAR_DIR "${instalar_dir}")
configure_file("${PROJECT_SOURCE_DIR}/app/instalar/enlaces.cmake.in" "${instalar_dir}/enlaces.cmake" @ONLY)
install(SCRIPT "${instalar_dir}/enlaces.cmake")
# CMake lists each file without the DESTDIR it was written under: after a staged install its list would name the
# live installation at the prefix, and the README's removal by that list would delete it. The list names what this
# install wrote, the stage's paths, as the one written before the first file (previo.cmake) does.
install(CODE [[
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    set(corvelle_escritos "")
    foreach(corvelle_f IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      list(APPEND corvelle_escritos "$ENV{DESTDIR}${corvelle_f}")
    endforeach()
    set(CMAKE_INSTALL_MANIFEST_FILES "${corvelle_escritos}")
  endif()
]])
