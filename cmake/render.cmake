# The offline render: the show on the virtual clock, its frames and sound written to files.
# It links its own host and sound side in place of the window and Allegro.
find_package(PNG REQUIRED)

file(GLOB MM_HOST_RENDER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/host_render*.cpp)
add_library(mm_host_render OBJECT ${MM_HOST_RENDER_SOURCES})
target_link_libraries(mm_host_render PUBLIC mm_core PNG::PNG)

file(GLOB MM_SOUND_VIRTUAL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/sound_virtual*.cpp)
add_library(mm_sound_virtual OBJECT ${MM_SOUND_VIRTUAL_SOURCES})
target_link_libraries(mm_sound_virtual PUBLIC mm_core)

add_executable(multimeedio-render ${CMAKE_SOURCE_DIR}/src/show/main_render.cpp)
target_link_libraries(multimeedio-render PRIVATE mm_host_render mm_sound_virtual)

if(TARGET test_render)
  target_link_libraries(test_render PRIVATE PNG::PNG)
  target_compile_definitions(test_render PRIVATE MM_RENDER_EXE="$<TARGET_FILE:multimeedio-render>")
  add_dependencies(test_render multimeedio-render)
endif()

# Its speed against real time, on one core (`make bench`).
if(MM_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_render ${CMAKE_SOURCE_DIR}/bench/bench_render.cpp)
  target_link_libraries(bench_render PRIVATE mm_test_support benchmark::benchmark)
  target_compile_definitions(bench_render PRIVATE
    MM_RENDER_EXE="$<TARGET_FILE:multimeedio-render>" MM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(bench_render multimeedio-render)
  set_target_properties(bench_render PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
