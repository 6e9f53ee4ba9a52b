# Where make install puts things, known before the programs build: the show finds its bundled
# folder from its own place (src/platform/host/bundled_show.cpp).
include(GNUInstallDirs)

# Debian's games section wants the programs in /usr/games and their data in /usr/share/games:
# make deb sets MM_INSTALL_BINDIR=games.
set(MM_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING "Where the programs go, below the prefix")
if(IS_ABSOLUTE ${MM_INSTALL_BINDIR})
  set(MM_PROGRAM_DIR ${MM_INSTALL_BINDIR})
else()
  set(MM_PROGRAM_DIR ${CMAKE_INSTALL_PREFIX}/${MM_INSTALL_BINDIR})
endif()
set(MM_SHOW_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/games/multimeedio)
# The launcher's working folder is where the show ends up, never where DESTDIR stages it.
set(MM_SHOW_DIR ${CMAKE_INSTALL_FULL_DATADIR}/games/multimeedio)
# From the installed program to the installed show, so that a copy staged under DESTDIR or
# unpacked from the package finds its own show.
file(RELATIVE_PATH MM_SHOW_FROM_PROGRAM ${MM_PROGRAM_DIR} ${MM_SHOW_DIR})
# The build folder's program plays data/ through a link beside it.
set(MM_SHOW_BUILD_LINK multimeedio-show)
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/data ${PROJECT_BINARY_DIR}/${MM_SHOW_BUILD_LINK} SYMBOLIC)
