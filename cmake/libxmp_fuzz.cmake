# The fuzz build's libxmp: Debian's source of the installed version, built static with the
# fuzzer's instrumentation, so the module target sees coverage inside the loaders and can steer
# into them. Everything that links PkgConfig::XMP gets it in place of the system library.
enable_language(C)
include(ExternalProject)

set(MM_SOURCE_CACHE "${PROJECT_SOURCE_DIR}/build-cache" CACHE PATH
  "Where fetched sources are kept between builds (scripts/libxmp-source)")
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/libxmp-source ${MM_SOURCE_CACHE}/libxmp
  OUTPUT_VARIABLE xmp_source OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE xmp_fetched)
if(NOT xmp_fetched EQUAL 0)
  message(FATAL_ERROR "libxmp's source could not be fetched (scripts/libxmp-source)")
endif()

set(xmp_flags "-O2 -g -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer")
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(xmp_make "$(MAKE)")
else()
  set(xmp_make make)
endif()
set(xmp_dir ${CMAKE_BINARY_DIR}/libxmp)
# The source tree is copied: configure and make build in place, and the cache is shared.
ExternalProject_Add(libxmp_fuzz
  PREFIX ${CMAKE_BINARY_DIR}/libxmp-stamps
  SOURCE_DIR ${xmp_dir}
  DOWNLOAD_COMMAND ${CMAKE_COMMAND} -E rm -rf ${xmp_dir}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${xmp_source} ${xmp_dir}
  BUILD_IN_SOURCE 1
  CONFIGURE_COMMAND ./configure --disable-shared --enable-static CC=${CMAKE_C_COMPILER}
    "CFLAGS=${xmp_flags}"
  BUILD_COMMAND ${xmp_make}
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${xmp_dir}/lib/libxmp.a)

file(MAKE_DIRECTORY ${xmp_dir}/include)
set_target_properties(PkgConfig::XMP PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${xmp_dir}/include
  INTERFACE_LINK_LIBRARIES "${xmp_dir}/lib/libxmp.a;m"
  INTERFACE_LINK_DIRECTORIES ""
  INTERFACE_LINK_OPTIONS ""
  INTERFACE_COMPILE_OPTIONS "-DBUILDING_STATIC")
