# Locates the Python 3 interpreter of the module's Python 3 build, its headers
# and the suffix of its extension modules.
#
# PYTHON3 (cache variable) names the interpreter; by default Debian's
# /usr/bin/python3 (the interpreter the front-end moves to, whose headers come
# with python3-dev), else python3 on PATH. The same interpreter runs the
# Python 3 host tests, the tool tests and the test oracles. The headers and
# the suffix are asked of it, so they always match it.
if(NOT PYTHON3 AND EXISTS /usr/bin/python3)
  set(PYTHON3 /usr/bin/python3 CACHE FILEPATH "Python 3 interpreter of the module's Python 3 build and of the tests")
endif()
find_program(PYTHON3 NAMES python3 REQUIRED)
execute_process(
  COMMAND "${PYTHON3}" -c "import sys, sysconfig; sys.stdout.write('%d.%d;%s;%s' % (sys.version_info[0], sys.version_info[1], sysconfig.get_paths()['include'], sysconfig.get_config_var('EXT_SUFFIX')))"
  OUTPUT_VARIABLE _py3_out RESULT_VARIABLE _py3_rc)
if(NOT _py3_rc EQUAL 0)
  message(FATAL_ERROR "${PYTHON3} did not run")
endif()
list(GET _py3_out 0 PYTHON3_VERSION)
list(GET _py3_out 1 PYTHON3_INCLUDE_DIR)
list(GET _py3_out 2 PYTHON3_EXT_SUFFIX)
if(PYTHON3_VERSION VERSION_LESS 3.9)
  message(FATAL_ERROR "${PYTHON3} is Python ${PYTHON3_VERSION}; the Python 3 module needs 3.9 or later")
endif()
if(NOT EXISTS "${PYTHON3_INCLUDE_DIR}/Python.h")
  message(FATAL_ERROR "Python.h not found in ${PYTHON3_INCLUDE_DIR}: install python3-dev (tools/setup_test_deps.sh does)")
endif()
message(STATUS "Python ${PYTHON3_VERSION}: ${PYTHON3} (headers ${PYTHON3_INCLUDE_DIR}, modules *${PYTHON3_EXT_SUFFIX})")
