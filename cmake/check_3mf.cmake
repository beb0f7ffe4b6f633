# brelvo-check-3mf: the 3MF reader the desktop end-to-end tests check the
# studio's exports with (Debian's lib3mf; its pkg-config file names
# libraries the reader does not need, so the header and library are found
# directly). Without lib3mf-dev the tool is not built.
find_path(BRELVO_CHECK_LIB3MF_INCLUDE Model/COM/NMR_DLLInterfaces.h PATH_SUFFIXES lib3mf)
find_library(BRELVO_CHECK_LIB3MF_LIBRARY 3MF)
if(BRELVO_CHECK_LIB3MF_INCLUDE AND BRELVO_CHECK_LIB3MF_LIBRARY)
  add_executable(brelvo-check-3mf ${CMAKE_SOURCE_DIR}/tools/check_3mf/check_3mf.cpp)
  target_include_directories(brelvo-check-3mf SYSTEM PRIVATE ${BRELVO_CHECK_LIB3MF_INCLUDE})
  target_link_libraries(brelvo-check-3mf PRIVATE ${BRELVO_CHECK_LIB3MF_LIBRARY})
  set_target_properties(brelvo-check-3mf PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endif()
