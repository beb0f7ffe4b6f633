# The sanitizer build carries libFuzzer's coverage counters in the core
# itself, so the fuzz programs under tests/fuzz see which paths of the
# readers an input reached without a second, instrumented copy of the
# core. The counters cost the other sanitizer tests next to nothing; the
# comparison hooks, which let the fuzzer find the bytes a reader compares
# against, go only into the reading and checking modules, whose own work
# is small, and stay out of the picture and mesh loops.
if(BRELVO_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(brelvo_core PRIVATE -fsanitize-coverage=inline-8bit-counters,pc-table)
  file(GLOB BRELVO_READER_SOURCES
       ${CMAKE_SOURCE_DIR}/src/common/*.cpp ${CMAKE_SOURCE_DIR}/src/records/*.cpp
       ${CMAKE_SOURCE_DIR}/src/commands/*.cpp ${CMAKE_SOURCE_DIR}/src/storage/*.cpp
       ${CMAKE_SOURCE_DIR}/src/service/*.cpp ${CMAKE_SOURCE_DIR}/src/service_address/*.cpp
       ${CMAKE_SOURCE_DIR}/src/updater/*.cpp ${CMAKE_SOURCE_DIR}/src/timetable/*.cpp
       ${CMAKE_SOURCE_DIR}/src/keycap/keycap_validation.cpp
       ${CMAKE_SOURCE_DIR}/src/maker/maker_api.cpp ${CMAKE_SOURCE_DIR}/src/maker/edit.cpp
       ${CMAKE_SOURCE_DIR}/src/maker/input.cpp ${CMAKE_SOURCE_DIR}/src/maker/preview_wire.cpp)
  set_property(SOURCE ${BRELVO_READER_SOURCES} TARGET_DIRECTORY brelvo_core APPEND
               PROPERTY COMPILE_OPTIONS -fsanitize-coverage=trace-cmp)
endif()
