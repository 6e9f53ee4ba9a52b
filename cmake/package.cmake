# `make deb`: a Debian package of what cmake/install.cmake installs, through CPack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME multimeedio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MM_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music slideshow from the DOS era, on a VGA screen")
set(CPACK_PACKAGE_DESCRIPTION "Seven 320x200, 256-colour pictures (a zoom, two stills, two palette-cycling
pictures, a jittering shrunken picture and a smear) driven by the song
position of one XM tracker module, looking, sounding and pacing as the show
did on a DOS PC with a VGA card and a sound card. The bundled show plays from
the desktop entry; multimeedio-render writes a show to PNG frames, a WAV file
or an MP4 video, faster than real time.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The render's MP4, its default output, is made by the ffmpeg program.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_STRIP_FILES ON)
# The desktop entry and the manual name the configured prefix, so the package installs there
# (make deb configures /usr, and the programs in games/ as Debian's games section asks).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
