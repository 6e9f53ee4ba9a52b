# The measurement build: the program keeps its own counters (CPU per thread, retrace wake-up
# lateness, frames, audio) and prints them on standard error at exit. Off: the program is silent.
option(MM_MEASURE "Keep the program's own counters and print them at exit" OFF)
if(MM_MEASURE)
  target_compile_definitions(mm_core PUBLIC MM_MEASURE=1)
endif()
