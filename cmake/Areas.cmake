# One static library per engine area, made of every source under engine/<area>/ (module mains excluded). The areas
# depend one way, bottom to top, in this order; an area links only areas listed before it, and the suite's
# layering check fails on a file that includes a header of a later area. An area without sources yet has no
# library (CMake refuses an empty one).
set(VION_AREAS core layers speech audio analysis music plan export review mando)

# vion_area(<area> AREAS <lower areas it calls> PACKAGES <imported targets it uses>)
function(vion_area area)
  cmake_parse_arguments(A "" "" "AREAS;PACKAGES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/engine/${area}/*.cpp")
  list(FILTER srcs EXCLUDE REGEX ".*/main_[^/]*\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  list(FIND VION_AREAS ${area} rank)
  add_library(vion_${area} STATIC ${srcs})
  target_include_directories(vion_${area} PUBLIC "${PROJECT_SOURCE_DIR}/engine" "${PROJECT_BINARY_DIR}/generado")
  foreach(lower IN LISTS A_AREAS)
    list(FIND VION_AREAS ${lower} lower_rank)
    if(lower_rank LESS 0 OR NOT lower_rank LESS rank)
      message(FATAL_ERROR "area ${area} may not depend on ${lower}: it is not below it")
    endif()
    if(TARGET vion_${lower})
      target_link_libraries(vion_${area} PUBLIC vion_${lower})
    endif()
  endforeach()
  target_link_libraries(vion_${area} PUBLIC ${A_PACKAGES})
endfunction()

# The speech recogniser layer runs pocketsphinx. Debian's .pc file names an include folder that does not exist, so
# only the folders that do are kept.
pkg_check_modules(SPHINX REQUIRED pocketsphinx sphinxbase)
add_library(vion_sphinx INTERFACE IMPORTED GLOBAL)
foreach(dir IN LISTS SPHINX_INCLUDE_DIRS)
  if(EXISTS "${dir}")
    target_include_directories(vion_sphinx SYSTEM INTERFACE "${dir}")
  endif()
endforeach()
target_link_libraries(vion_sphinx INTERFACE ${SPHINX_LINK_LIBRARIES})

# OpenCV's video-capture and image-file modules bring about a hundred libraries (GDAL, GStreamer, HDF5...) whose
# loading every engine process paid at start: the engine opens them on first use instead
# (engine/core/plataforma/opencv_diferido.cpp, by the names found here), so its areas link the rest of OpenCV.
set(vion_opencv_diferidas opencv_videoio opencv_imgcodecs)
set(vion_opencv_libs ${OpenCV_LIBS})
list(REMOVE_ITEM vion_opencv_libs ${vion_opencv_diferidas})
add_library(vion_opencv INTERFACE IMPORTED GLOBAL)
target_include_directories(vion_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(vion_opencv INTERFACE ${vion_opencv_libs})
# The whole of OpenCV, for the tests and benchmarks that write images and read videos themselves.
add_library(vion_opencv_todo INTERFACE IMPORTED GLOBAL)
target_link_libraries(vion_opencv_todo INTERFACE vion_opencv ${vion_opencv_diferidas})
set(vion_opencv_sonames "")
foreach(lib IN LISTS vion_opencv_diferidas)
  set(soname "")
  foreach(prop IMPORTED_SONAME_RELEASE IMPORTED_SONAME_RELWITHDEBINFO IMPORTED_SONAME_NONE IMPORTED_SONAME)
    if(NOT soname)
      get_target_property(soname ${lib} ${prop})
    endif()
  endforeach()
  if(NOT soname)
    message(FATAL_ERROR "no library name found for ${lib}")
  endif()
  string(REGEX REPLACE "^opencv_" "" corto "${lib}")
  string(TOUPPER "${corto}" corto)
  list(APPEND vion_opencv_sonames "VION_SONAME_${corto}=\"${soname}\"")
  # The Debian package that holds it, which a system without it is told to install: the one dpkg says holds the
  # library built against, else the name Debian gives a library package (libopencv_videoio.so.406:
  # libopencv-videoio406).
  set(ubicacion "")
  foreach(prop IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_RELWITHDEBINFO IMPORTED_LOCATION_NONE IMPORTED_LOCATION)
    if(NOT ubicacion)
      get_target_property(ubicacion ${lib} ${prop})
    endif()
  endforeach()
  set(paquete "")
  if(ubicacion)
    get_filename_component(carpeta "${ubicacion}" DIRECTORY)
    execute_process(COMMAND dpkg-query -S "${carpeta}/${soname}" OUTPUT_VARIABLE dpkg RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND dpkg MATCHES "^([a-z0-9][a-z0-9+.-]*)(:[a-z0-9]+)?: ")
      set(paquete "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(NOT paquete)
    string(REGEX REPLACE "\\.so\\.([0-9.]+)$" "\\1" paquete "${soname}")
    string(REPLACE "_" "-" paquete "${paquete}")
  endif()
  list(APPEND vion_opencv_sonames "VION_PAQUETE_${corto}=\"${paquete}\"")
endforeach()

# File keys and copy names hash with SHA-1.
vion_area(core
  PACKAGES vion_opencv PkgConfig::LIBZIP PkgConfig::LIBAV ICU::uc ICU::i18n Threads::Threads OpenSSL::Crypto ZLIB::ZLIB)
if(TARGET vion_core)
  target_compile_definitions(vion_core PRIVATE ${vion_opencv_sonames})
  target_link_libraries(vion_core PUBLIC ${CMAKE_DL_LIBS})
endif()
vion_area(layers AREAS core
  PACKAGES vion_opencv PkgConfig::LIBAV vion_sphinx)
# Transcription measures the compression ratio of its text with zlib.
vion_area(speech AREAS core layers
  PACKAGES PkgConfig::LIBAV ICU::uc ICU::i18n ZLIB::ZLIB)
# The audio results accept the versions the speech readers accept; the clock-corrected copies resample with libsoxr.
vion_area(audio AREAS core layers speech
  PACKAGES ICU::uc ICU::i18n PkgConfig::SOXR)
# The footage inventory reads wall-clock times in named zones (the system zoneinfo, never downloaded) and the
# analysis stamps and file keys hash with SHA-1.
vion_area(analysis AREAS core layers speech audio
  PACKAGES vion_opencv PkgConfig::LIBAV ICU::uc ICU::i18n date::date-tz OpenSSL::Crypto)
# The song services ask the web services over HTTPS (libcurl), read titles and lyrics with ICU, and run the text
# encoder through OpenCV DNN; the track analysis takes its spectra, onsets and beats from aubio.
vion_area(music AREAS core layers speech audio analysis
  PACKAGES CURL::libcurl ICU::uc ICU::i18n OpenSSL::Crypto vion_opencv PkgConfig::AUBIO)
# The editor feedback reads Premiere's gzip-compressed XML projects.
vion_area(plan AREAS core layers speech audio analysis music
  PACKAGES pugixml::pugixml ZLIB::ZLIB)
# The sequencer reads a source video's frame rate and count through OpenCV's capture; its tests read the documents
# it writes back with pugixml.
vion_area(export AREAS core layers speech audio analysis music plan
  PACKAGES vion_opencv pugixml::pugixml)
# The Resolve menu script's importer is a Lua file of the source tree, compiled in as one text.
if(TARGET vion_export)
  set(lua_fuente "${PROJECT_SOURCE_DIR}/engine/export/lumaport/importar.lua")
  set(lua_cpp "${PROJECT_BINARY_DIR}/generado/importar_lua.cpp")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${lua_fuente}")
  file(READ "${lua_fuente}" lua_texto)
  set(lua_nuevo "// Made by CMake from engine/export/lumaport/importar.lua.\nnamespace vion::lumaport::detail {\nextern const char IMPORTAR_LUA_FUENTE[];\nconst char IMPORTAR_LUA_FUENTE[] = R\"corvelle_lua(${lua_texto})corvelle_lua\";\n}\n")
  set(lua_viejo "")
  if(EXISTS "${lua_cpp}")
    file(READ "${lua_cpp}" lua_viejo)
  endif()
  if(NOT lua_viejo STREQUAL lua_nuevo)
    file(WRITE "${lua_cpp}" "${lua_nuevo}")
  endif()
  target_sources(vion_export PRIVATE "${lua_cpp}")
endif()
vion_area(review AREAS core layers speech audio analysis music plan export
  PACKAGES OpenSSL::Crypto)
vion_area(mando AREAS core layers speech audio analysis music plan export review)

# A program made from the engine links the top area, which brings every area below it in order.
# Linked as needed: a library none of its code calls is not loaded at its every start.
function(vion_link_engine target)
  target_link_libraries(${target} PRIVATE vion_mando)
  target_link_options(${target} PRIVATE LINKER:--as-needed)
endfunction()
