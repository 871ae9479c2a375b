# Script mode: writes OUT, a C++ source whose function pv::FUNCTION() returns
# the bytes of IN. The bytes are written as numbers, so any content is safe.
file(READ ${IN} _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
# Thirty-two bytes (64 hex digits) a line.
string(REPEAT "." 64 _row)
string(REGEX REPLACE "(${_row})" "\\1\n" _hex "${_hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(WRITE ${OUT}
  "// Generated from ${IN}; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace pv {\n\n"
  "namespace {\n"
  "constexpr unsigned char kBytes[${_size} + 1] = {\n${_bytes}0};\n"
  "}  // namespace\n\n"
  "std::string_view ${FUNCTION}() {\n"
  "  return {reinterpret_cast<const char*>(kBytes), ${_size}};\n"
  "}\n\n"
  "}  // namespace pv\n")
