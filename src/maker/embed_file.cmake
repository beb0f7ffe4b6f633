# Writes a C++ source that holds the bytes of one file as a constant array:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> -DNAMESPACE=<ns> -P embed_file.cmake
# The array is `<ns>::<SYMBOL>Bytes` and its length `<ns>::<SYMBOL>Size`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# About 24 bytes per line keeps the generated file readable in a diff tool.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n  " bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)
set(content "// Generated from ${input_name} by embed_file.cmake; do not edit.\n")
string(APPEND content "#include <cstddef>\n\nnamespace ${NAMESPACE} {\n\n")
string(APPEND content "extern const unsigned char ${SYMBOL}Bytes[];\nextern const std::size_t ${SYMBOL}Size;\n\n")
string(APPEND content "const unsigned char ${SYMBOL}Bytes[] = {\n  ${bytes}\n};\n")
string(APPEND content "const std::size_t ${SYMBOL}Size = ${byte_count};\n\n}  // namespace ${NAMESPACE}\n")
# Rewrite only on change, so that an unchanged table costs no recompile.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
