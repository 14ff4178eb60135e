# The probe of whether this kernel runs i386 programs, as a build runs it:
# what it builds is an i386 program, its answer is what the kernel does with
# that program, and a probe that did not come out as i386 does not compile
# (so it answers "unknown", never "no"). Run with
#   cmake -DKORVANTA_CMAKE_DIR=<source>/cmake -DPROJECT_DIR=<this folder>/i386_probe
#         -DWORK_DIR=<scratch folder> -DGENERATOR=<generator> -P i386_probe_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
# The compiler of the x86-64 build, whatever flags the caller's environment holds.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=LDFLAGS
          ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${WORK_DIR} -G ${GENERATOR} -DKORVANTA_CMAKE_DIR=${KORVANTA_CMAKE_DIR}
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "the scratch project did not configure:\n${out}")
endif()
include(${WORK_DIR}/results.cmake)
set(program ${WORK_DIR}/probe)

if(pointer_size EQUAL 8 AND plain_ok)
  message(SEND_ERROR "the probe compiled for x86-64: run so, it would answer \"no\" on any kernel")
endif()

if(answer STREQUAL "unknown")
  # No i386 program can be built here (no i386 libraries): nothing to run.
  if(EXISTS ${program})
    message(SEND_ERROR "the probe answered unknown, yet a program was built")
  endif()
  message(STATUS "no i386 program could be built here; the probe answers unknown")
  return()
endif()

if(NOT EXISTS ${program})
  message(FATAL_ERROR "the probe answered ${answer} without a program")
endif()
# ELF header: magic, class (1: 32-bit), data (1: little-endian), and the
# machine at offset 18 (3: i386).
file(READ ${program} header LIMIT 20 HEX)
string(SUBSTRING "${header}" 0 12 ident)
string(SUBSTRING "${header}" 36 4 machine)
if(NOT ident STREQUAL "7f454c460101" OR NOT machine STREQUAL "0300")
  message(SEND_ERROR "the probe is not an i386 program (ELF header ${header})")
endif()
execute_process(COMMAND ${program} RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
if(ran STREQUAL "0")
  set(kernel yes)
else()
  set(kernel no)
endif()
if(NOT answer STREQUAL kernel)
  message(SEND_ERROR "the probe answered ${answer}, but the kernel ran it with result '${ran}'")
endif()
message(STATUS "the probe is an i386 program and answers ${answer} (run here: '${ran}')")
