# The probe of whether this kernel runs i386 programs, as a build runs it:
# what it builds is an i386 program, its answer is what the kernel does with
# that program, and a probe that did not come out as i386 does not compile
# (so it answers "unknown", never "no"); where an i386 program can be built
# by hand, it is not "unknown". A build asks it at every configure, unless
# the answer is forced (KORVANTA_I386_KERNEL), and says which. Run with
#   cmake -DKORVANTA_CMAKE_DIR=<source>/cmake -DPROJECT_DIR=<this folder>/i386_probe
#         -DWORK_DIR=<scratch folder> -DGENERATOR=<generator> -P i386_probe_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
# Configures the scratch project in a folder with more arguments, and reads
# what came of it. The compiler of the x86-64 build, whatever flags the
# caller's environment holds.
function(configure_scratch folder)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=LDFLAGS
            ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${folder} -G ${GENERATOR} -DKORVANTA_CMAKE_DIR=${KORVANTA_CMAKE_DIR}
            ${ARGN}
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "the scratch project did not configure:\n${out}")
  endif()
  include(${folder}/results.cmake)
  foreach(v answer plain_ok by_hand_ok pointer_size build_answer build_how)
    set(${v} "${${v}}" PARENT_SCOPE)
  endforeach()
endfunction()
configure_scratch(${WORK_DIR})
set(program ${WORK_DIR}/probe)

if(pointer_size EQUAL 8 AND plain_ok)
  message(SEND_ERROR "the probe compiled for x86-64: run so, it would answer \"no\" on any kernel")
endif()

# The answer a build takes: probed at every configure, and forced only when
# KORVANTA_I386_KERNEL says so.
function(expect_build what want_answer want_how)
  if(NOT build_answer STREQUAL want_answer OR NOT build_how STREQUAL want_how)
    message(SEND_ERROR "${what}: the build took \"${build_answer}\" (${build_how}), "
                       "not \"${want_answer}\" (${want_how})")
  endif()
endfunction()
expect_build("a first configure" "${answer}" probed)
set(asked ${WORK_DIR}/i386_probe/i386_probe)
if(NOT answer STREQUAL "unknown")
  file(REMOVE ${asked})
  configure_scratch(${WORK_DIR})
  if(NOT EXISTS ${asked})
    message(SEND_ERROR "a second configure did not ask the kernel again")
  endif()
  expect_build("a second configure" "${answer}" probed)
endif()
# A folder of the time when the first answer was kept for good: a "no"
# from another kernel does not survive.
set(old ${WORK_DIR}-old)
file(REMOVE_RECURSE ${old})
file(WRITE ${old}.cache "set(KORVANTA_I386_KERNEL no CACHE STRING \"Whether this kernel runs i386 programs: yes, no or unknown (probed at the first configure)\")\n")
configure_scratch(${old} -C ${old}.cache)
expect_build("a folder that kept an earlier answer" "${answer}" probed)
configure_scratch(${old} -DKORVANTA_I386_KERNEL=no)
expect_build("-DKORVANTA_I386_KERNEL=no" no forced)
configure_scratch(${old})
expect_build("a configure after -DKORVANTA_I386_KERNEL=no" no forced)
configure_scratch(${old} -DKORVANTA_I386_KERNEL=)
expect_build("-DKORVANTA_I386_KERNEL=" "${answer}" probed)
file(REMOVE_RECURSE ${old} ${old}.cache)

if(answer STREQUAL "unknown" AND by_hand_ok)
  message(SEND_ERROR "the probe answered unknown, yet an i386 program builds here by hand (cc -m32)")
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
