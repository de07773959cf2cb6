# Makes the reference (the target docs, and the test docs_reference on planted
# copies): cmake -DDOXYGEN=... -DDOXYFILE=... -DHEADERS_DIR=... -DGENERATED_DIR=...
# -DOUTPUT_DIR=... -P run_doxygen.cmake
#
# The public headers (HEADERS_DIR) and those the configure step generates
# (GENERATED_DIR: version.h) are linked into one folder, OUTPUT_DIR/include/velmar,
# which the Doxyfile reads, so that the reference shows the one velmar/ folder a door
# includes, not two. The last run's pages go first (OUTPUT_DIR is the Doxyfile's
# OUTPUT_DIRECTORY): doxygen would leave those of a header that is gone. A warning is
# said with the header's own path, not the link's, and any line that doxygen writes on
# stderr fails the run, whatever its exit code.
foreach(var DOXYGEN DOXYFILE HEADERS_DIR GENERATED_DIR OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_doxygen.cmake needs -D${var}=...")
  endif()
endforeach()

file(GLOB headers ${HEADERS_DIR}/*.h ${GENERATED_DIR}/*.h)
if(NOT headers)
  message(FATAL_ERROR "no headers in ${HEADERS_DIR} or ${GENERATED_DIR}")
endif()
set(STAGE ${OUTPUT_DIR}/include)
file(REMOVE_RECURSE ${OUTPUT_DIR}/html ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/velmar)
foreach(header ${headers})
  get_filename_component(name ${header} NAME)
  file(CREATE_LINK ${header} ${STAGE}/velmar/${name} SYMBOLIC)
endforeach()

execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
foreach(header ${headers})
  get_filename_component(name ${header} NAME)
  string(REPLACE "${STAGE}/velmar/${name}" "${header}" err "${err}")
endforeach()
string(STRIP "${out}" out)
string(STRIP "${err}" err)
if(out)
  message(NOTICE "${out}")
endif()
if(err)
  message(NOTICE "${err}")
endif()
if(NOT status EQUAL 0 OR err)
  message(FATAL_ERROR "doxygen: the reference has warnings (above), which fail it (exit status ${status})")
endif()
