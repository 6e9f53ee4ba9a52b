# What `make install` puts in place: the two programs, the bundled show, a desktop entry that
# plays it, the software centres' metainfo, the icon made from the show's own art, the manual
# pages, and the licence and changelog.
set(MM_MAINTAINER "Seed 05f84d5e maintainers <maintainers@users.noreply.c-seed-05f84d5e.example>"
  CACHE STRING "Maintainer named in the package and its changelog")

install(TARGETS multimeedio multimeedio-render RUNTIME DESTINATION ${MM_INSTALL_BINDIR})

foreach(n RANGE 1 7)
  install(FILES ${CMAKE_SOURCE_DIR}/data/GFX/i${n}.PCX DESTINATION ${MM_SHOW_INSTALL_DIR}/GFX)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/data/iso.xm DESTINATION ${MM_SHOW_INSTALL_DIR})

# The software centres' id, which the desktop entry and the metainfo are named by: the project
# lives at github.com/multimeedio/multimeedio, so the id is that place's reverse-DNS name.
set(MM_APP_ID io.github.multimeedio.multimeedio)
set(MM_HOMEPAGE https://github.com/multimeedio/multimeedio)
# The release the metainfo and the changelog name, in the forms each wants.
set(MM_RELEASE_DATE 2026-12-24)
set(MM_RELEASE_DATE_RFC2822 "Thu, 24 Dec 2026 12:00:00 +0000")

configure_file(${CMAKE_SOURCE_DIR}/packaging/${MM_APP_ID}.desktop.in
  ${CMAKE_BINARY_DIR}/packaging/${MM_APP_ID}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${MM_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The screenshot: a frame of the second scene (a still) as the render writes it, fitted to 4:3
# with square pixels. The build makes it; the metainfo names where the project publishes it.
set(MM_SCREENSHOT_W 960)
set(MM_SCREENSHOT_H 720)
set(MM_SCREENSHOT ${CMAKE_BINARY_DIR}/packaging/screenshot.png)
set(MM_SCREENSHOT_URL https://multimeedio.github.io/multimeedio/screenshots/screenshot.png)
set(frames ${CMAKE_BINARY_DIR}/packaging/screenshot-frames)
add_custom_command(OUTPUT ${MM_SCREENSHOT}
  COMMAND multimeedio-render --frames ${frames} --seconds 10 ${CMAKE_SOURCE_DIR}/data
  COMMAND make_screenshot ${frames}/000700.png ${MM_SCREENSHOT} ${MM_SCREENSHOT_W} ${MM_SCREENSHOT_H}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${frames}
  DEPENDS multimeedio-render make_screenshot ${CMAKE_SOURCE_DIR}/data/iso.xm
    ${CMAKE_SOURCE_DIR}/data/GFX/i2.PCX
  COMMENT "Rendering the screenshot: the frame at 10 s, in the second scene")
add_custom_target(mm_screenshot ALL DEPENDS ${MM_SCREENSHOT})

configure_file(${CMAKE_SOURCE_DIR}/packaging/${MM_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${MM_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${MM_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Each size the icon theme's hicolor folders hold from 16 to 256 that desktops ask for (48 the
# smallest an icon theme must hold), and the scalable drawing.
set(MM_ICON_SIZES 16 24 32 48 64 128 256)
set(MM_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(MM_ICON_FILES ${MM_ICON_DIR}/scalable/apps/multimeedio.svg)
install(FILES ${MM_ICON_DIR}/scalable/apps/multimeedio.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(s ${MM_ICON_SIZES})
  list(APPEND MM_ICON_FILES ${MM_ICON_DIR}/${s}x${s}/apps/multimeedio.png)
  install(FILES ${MM_ICON_DIR}/${s}x${s}/apps/multimeedio.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${s}x${s}/apps)
endforeach()
add_custom_command(OUTPUT ${MM_ICON_FILES}
  COMMAND make_icon ${MM_ICON_DIR} ${MM_ICON_SIZES} svg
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
add_dependencies(mm_install_parts multimeedio multimeedio-render mm_icon mm_man mm_changelog
  mm_screenshot)
