# Writes the bytes of IN as a C initializer list (0x89,0x50,...) into OUT, to #include in an array.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "${bytes}\n")
