# The web build's toolchain: Debian's emscripten (package emscripten), as emcmake would set it.
# Its scripts find their Node modules (acorn) with NODE_PATH=/usr/share/nodejs, which make web
# sets.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
