# Under AddressSanitizer the geometry cores (the maker's picture and mesh
# code, the keycap and the charm builders) are compiled at -O1, the level
# the sanitizer's own guide asks for reasonable speed: their tests are most
# of the sanitizer run's time, and at -O0 they ran about seven times slower
# than in the release build. The sources that read or write JSON stay at
# -O0, where the template-heavy code compiles quickly; the -O1 sources
# cannot share the core's -O0 precompiled header, and they need none (they
# include only the standard library and each other).
function(brelvo_sanitizer_fast_geometry)
  if(NOT BRELVO_SANITIZE)
    return()
  endif()
  file(GLOB fast_sources ${CMAKE_SOURCE_DIR}/src/maker/*.cpp ${CMAKE_SOURCE_DIR}/src/keycap/*.cpp
       ${CMAKE_SOURCE_DIR}/src/charm/*.cpp)
  list(FILTER fast_sources EXCLUDE REGEX "/(maker_api|mask_api|solid_kernel|solid_operations)\\.cpp$")
  set_property(SOURCE ${fast_sources} TARGET_DIRECTORY brelvo_core PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  set_property(SOURCE ${fast_sources} TARGET_DIRECTORY brelvo_core APPEND PROPERTY COMPILE_OPTIONS -O1)
endfunction()
brelvo_sanitizer_fast_geometry()
