# Writes a C++ source that holds the bytes of IN as a std::string_view named SYMBOL.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
math(EXPR len "${hex_len} / 2")
file(WRITE ${OUT} "#include <string_view>\nnamespace lv::embedded {\nstatic const char kData[] = {${bytes} 0};\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL}(kData, ${len});\n}\n")
