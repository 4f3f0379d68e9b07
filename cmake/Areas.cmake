# One static library per engine area, made of every source under engine/<area>/.
# An area without sources yet has no library (CMake refuses an empty one).
set(VION_AREAS core layers analysis speech plan review export audio music)
set(VION_AREA_LIBS "")

function(vion_area area)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/engine/${area}/*.cpp")
  list(FILTER srcs EXCLUDE REGEX ".*/main_[^/]*\\.cpp$")
  if(srcs)
    add_library(vion_${area} STATIC ${srcs})
    target_include_directories(vion_${area} PUBLIC "${PROJECT_SOURCE_DIR}/engine")
    target_link_libraries(vion_${area} PUBLIC
      ${OpenCV_LIBS} PkgConfig::LIBAV PkgConfig::LIBZIP ICU::uc ICU::i18n Threads::Threads)
    target_include_directories(vion_${area} SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
    set(VION_AREA_LIBS ${VION_AREA_LIBS} vion_${area} PARENT_SCOPE)
  endif()
endfunction()

# Areas call into each other (the core reaches analysis through slots filled at load time, the
# command line reaches every area), so consumers link them as one rescanned group.
function(vion_link_engine target)
  if(NOT VION_AREA_LIBS)
    return()
  endif()
  string(REPLACE ";" "," libs "${VION_AREA_LIBS}")
  # The group carries the areas' usage requirements (include folders, the libraries they link) like a plain link.
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${libs}>")
endfunction()
