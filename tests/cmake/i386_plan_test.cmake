# How a build's tests run, for every probe result: run with
#   cmake -DKORVANTA_CMAKE_DIR=<source>/cmake -P i386_plan_test.cmake
include(${KORVANTA_CMAKE_DIR}/I386Kernel.cmake)

set(failures 0)
function(expect_plan kernel pointer_size qemu want_mode want_emulator)
  korv_i386_plan("${kernel}" ${pointer_size} "${qemu}" mode emulator)
  if(NOT mode STREQUAL want_mode OR NOT emulator STREQUAL want_emulator)
    message(SEND_ERROR "kernel=${kernel} width=${pointer_size} qemu='${qemu}': "
                       "got ${mode} '${emulator}', want ${want_mode} '${want_emulator}'")
  endif()
endfunction()

# A kernel that runs i386 programs: both widths run natively, qemu or not.
expect_plan(yes 4 /usr/bin/qemu-i386 native "")
expect_plan(yes 4 "" native "")
expect_plan(yes 8 "" native "")
# One that cannot: the i386 tests go through the emulator, the x86-64 ones do not.
expect_plan(no 4 /usr/bin/qemu-i386 emulated /usr/bin/qemu-i386)
expect_plan(no 8 /usr/bin/qemu-i386 native "")
expect_plan(no 8 "" native "")
# No i386 program could be built: nothing of the i386 width to run.
expect_plan(unknown 8 "" native "")

# Unable to run the i386 tests at all, or a misspelt override: configuring fails
# with a message rather than leaving tests that cannot start.
foreach(case "no;4;qemu-user" "maybe;8;yes, no or unknown")
  list(GET case 0 kernel)
  list(GET case 1 width)
  list(GET case 2 says)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DKORVANTA_CMAKE_DIR=${KORVANTA_CMAKE_DIR} -DKERNEL=${kernel} -DWIDTH=${width}
            -P ${CMAKE_CURRENT_LIST_DIR}/i386_plan_case.cmake
    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(rc EQUAL 0 OR NOT err MATCHES "${says}")
    message(SEND_ERROR "kernel=${kernel} width=${width} without qemu: rc=${rc}, said: ${err}")
  endif()
endforeach()
