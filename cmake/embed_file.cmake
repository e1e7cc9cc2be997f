# Writes a C++ source that holds a file's bytes as an array: the WebAssembly
# build's way to carry the built-in network, as its assembler takes no
# .incbin section of the kind src/nnue/netimage.cpp writes.
#   cmake -DINPUT=<file> -DOUTPUT=<.cpp> -DSYMBOL=<name> -P embed_file.cmake
# Defines extern "C" <SYMBOL>[] (64-byte aligned) and <SYMBOL>_size, the
# symbols netimage.cpp defines elsewhere.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
if(size EQUAL 0)
  set(bytes "0")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by cmake/embed_file.cmake; do not edit.\n"
  "#include <cstdint>\n"
  "extern \"C\" const unsigned char ${SYMBOL}[];\n"
  "extern \"C\" const uint64_t ${SYMBOL}_size;\n"
  "alignas(64) const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
  "const uint64_t ${SYMBOL}_size = ${size};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
