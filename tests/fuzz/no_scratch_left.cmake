# A fuzz target's run leaves nothing in TMPDIR: each makes a scratch folder there and removes it
# at its end (they once left an mm-fuzz-* folder per run). Run with -DTARGET=... -DCORPUS=...
# -DTMP=<a folder of its own>; what the run finds new goes to a corpus folder beside it.
file(REMOVE_RECURSE ${TMP} ${TMP}-corpus)
file(MAKE_DIRECTORY ${TMP} ${TMP}-corpus)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${TMP} ${TARGET} -runs=200 ${TMP}-corpus
  ${CORPUS} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
file(GLOB left ${TMP}/*)
file(REMOVE_RECURSE ${TMP} ${TMP}-corpus)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TARGET} ended with ${status}")
endif()
if(left)
  message(FATAL_ERROR "${TARGET} left ${left} in TMPDIR")
endif()
