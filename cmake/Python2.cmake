# Locates the Python 2.7 interpreter and its headers.
#
# PYTHON2 (cache variable) names the interpreter; the Makefile passes the one it
# found (a PYTHON2= given by the user, else pyenv's 2.7.18, else python2.7 on
# PATH). The headers are asked of that interpreter, so they always match it.
set(PYTHON2 "" CACHE FILEPATH "Python 2.7 interpreter whose headers the module is built against")
if(NOT PYTHON2)
  find_program(PYTHON2 NAMES python2.7 python2)
endif()
if(NOT PYTHON2 OR NOT EXISTS "${PYTHON2}")
  message(FATAL_ERROR "Python 2.7 not found. Install it (pyenv install 2.7.18) or pass -DPYTHON2=/path/to/python2.7")
endif()
execute_process(
  COMMAND "${PYTHON2}" -c "import sys, sysconfig; sys.stdout.write('%d.%d;%s' % (sys.version_info[0], sys.version_info[1], sysconfig.get_paths()['include']))"
  OUTPUT_VARIABLE _py2_out RESULT_VARIABLE _py2_rc)
if(NOT _py2_rc EQUAL 0)
  message(FATAL_ERROR "${PYTHON2} did not run")
endif()
list(GET _py2_out 0 PYTHON2_VERSION)
list(GET _py2_out 1 PYTHON2_INCLUDE_DIR)
if(NOT PYTHON2_VERSION STREQUAL "2.7")
  message(FATAL_ERROR "${PYTHON2} is Python ${PYTHON2_VERSION}; clib needs Python 2.7")
endif()
if(NOT EXISTS "${PYTHON2_INCLUDE_DIR}/Python.h")
  message(FATAL_ERROR "Python.h not found in ${PYTHON2_INCLUDE_DIR}: install the Python 2.7 development headers")
endif()
message(STATUS "Python 2.7: ${PYTHON2} (headers ${PYTHON2_INCLUDE_DIR})")
