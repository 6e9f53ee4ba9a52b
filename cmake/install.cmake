# What `make install` puts in place: the two programs, the bundled show, a desktop entry that
# plays it, the icon made from the show's own art, and the manual pages.
set(MM_MAINTAINER "Seed 05f84d5e maintainers <maintainers@users.noreply.c-seed-05f84d5e.example>"
  CACHE STRING "Maintainer named in the package and its changelog")

install(TARGETS multimeedio multimeedio-render RUNTIME DESTINATION ${MM_INSTALL_BINDIR})

foreach(n RANGE 1 7)
  install(FILES ${CMAKE_SOURCE_DIR}/data/GFX/i${n}.PCX DESTINATION ${MM_SHOW_INSTALL_DIR}/GFX)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/data/iso.xm DESTINATION ${MM_SHOW_INSTALL_DIR})

configure_file(${CMAKE_SOURCE_DIR}/packaging/multimeedio.desktop.in
  ${CMAKE_BINARY_DIR}/packaging/multimeedio.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/multimeedio.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Whole multiples of 32, so each pixel of the 31-pixel emblem is a whole square block.
set(MM_ICON_SIZES 32 64 96 128 192 256)
set(MM_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(MM_ICON_FILES "")
foreach(s ${MM_ICON_SIZES})
  list(APPEND MM_ICON_FILES ${MM_ICON_DIR}/${s}x${s}/apps/multimeedio.png)
  install(FILES ${MM_ICON_DIR}/${s}x${s}/apps/multimeedio.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${s}x${s}/apps)
endforeach()
add_custom_command(OUTPUT ${MM_ICON_FILES}
  COMMAND make_icon ${MM_ICON_DIR} ${MM_ICON_SIZES}
  DEPENDS make_icon
  COMMENT "Making the desktop icon from the first picture's emblem")
add_custom_target(mm_icon ALL DEPENDS ${MM_ICON_FILES})

# The manual pages, gzipped without a time stamp so two builds give the same bytes.
set(MM_MAN_PAGES multimeedio.6 multimeedio-render.1)
set(MM_MAN_FILES "")
foreach(page ${MM_MAN_PAGES})
  string(REGEX REPLACE "^.*\\." "" section ${page})
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND gzip -9 -n -f -k ${page}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/man
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page})
  list(APPEND MM_MAN_FILES ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(mm_man ALL DEPENDS ${MM_MAN_FILES})

# The package's documents, also for a plain install: the copyright notice and the changelog.
set(MM_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/multimeedio)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -f -k changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(mm_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${MM_DOC_DIR})

# Everything the rules above install, so `make install` builds only that and not the tests.
add_custom_target(mm_install_parts)
add_dependencies(mm_install_parts multimeedio multimeedio-render mm_icon mm_man mm_changelog)
