# Whether this kernel runs i386 programs, asked at every configure by
# building and running a tiny i386 program (cmake/i386_probe.c; milliseconds),
# and what the tests of this build do about it. Kernels without 32-bit support
# refuse the program ("Exec format error"); there the i386 test programs run
# under qemu-i386 (Debian's qemu-user), and a live test that would have to
# start an i386 program skips itself (tests/support/live_target.h). Asked
# again, a build folder configured on one kernel follows the kernel it is
# configured on next (a virtual machine's, a new one's).
#
# The answer: yes, no, or unknown (no i386 program could be built here, so
# there is no i386 build to test). KORVANTA_I386_KERNEL (cache), empty by
# default, forces one instead: configure with -DKORVANTA_I386_KERNEL=no to try
# the emulated set on any machine, and with -DKORVANTA_I386_KERNEL= to have it
# probed again.

# korv_i386_plan(<kernel> <pointer size> <qemu-i386 path or empty> <mode var> <emulator var>)
# Pure decision, tested on its own (tests/cmake/i386_plan_test.cmake):
#   mode "native"   - this build's tests run as they are;
#   mode "emulated" - this (i386) build's tests run under <emulator>;
# an i386 build on a kernel that cannot run it, without qemu-i386, is an error.
function(korv_i386_plan kernel pointer_size qemu mode_var emulator_var)
  set(mode native)
  set(emulator "")
  if(pointer_size EQUAL 4 AND kernel STREQUAL "no")
    if(NOT qemu)
      message(FATAL_ERROR "This kernel cannot run i386 programs and qemu-i386 was not found: "
                          "install Debian's qemu-user (packages.txt) to run the i386 tests.")
    endif()
    set(mode emulated)
    set(emulator "${qemu}")
  elseif(NOT kernel MATCHES "^(yes|no|unknown)$")
    message(FATAL_ERROR "KORVANTA_I386_KERNEL must be yes, no or unknown, not \"${kernel}\"")
  endif()
  set(${mode_var} ${mode} PARENT_SCOPE)
  set(${emulator_var} "${emulator}" PARENT_SCOPE)
endfunction()

# korv_probe_i386(<var> [<program copy>]): yes, no or unknown, as above.
# The probe is compiled and linked by the C compiler with -m32 alone: none
# of the build's own flags (a sanitizer build's would make the probe a
# sanitized program, whose leak check fails where ptrace is refused, and so
# answer "no"). i386_probe.c does not compile unless it comes out as i386, so
# a build that is not one answers "unknown", never "no". The program built is
# kept at <program copy> (default <build>/i386_probe/i386_probe), run from
# there, and looked at by the test of the probe
# (tests/cmake/i386_probe_test.cmake).
function(korv_probe_i386 var)
  set(program "${CMAKE_BINARY_DIR}/i386_probe/i386_probe")
  if(ARGC GREATER 1)
    set(program "${ARGV1}")
  endif()
  get_filename_component(folder "${program}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(REMOVE "${program}")
  execute_process(
    COMMAND ${CMAKE_C_COMPILER} -m32 -o "${program}" ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/i386_probe.c
    RESULT_VARIABLE compile_failed OUTPUT_QUIET ERROR_QUIET)
  if(compile_failed OR NOT EXISTS "${program}")
    set(answer unknown)
  else()
    execute_process(COMMAND "${program}" RESULT_VARIABLE run_result OUTPUT_QUIET ERROR_QUIET)
    if(run_result STREQUAL "0")
      set(answer yes)
    else()
      set(answer no)
    endif()
  endif()
  set(${var} ${answer} PARENT_SCOPE)
endfunction()

# korv_i386_kernel(<answer var> <how var>): the answer for this configure, and
# "probed" or "forced" (KORVANTA_I386_KERNEL set: the build folder was told,
# whatever the kernel does).
function(korv_i386_kernel answer_var how_var)
  # Folders configured when the probe's answer was kept for good hold it in
  # the cache under this text: that was probed, never forced.
  get_property(help CACHE KORVANTA_I386_KERNEL PROPERTY HELPSTRING)
  if(help MATCHES "probed at the first configure")
    unset(KORVANTA_I386_KERNEL CACHE)
  endif()
  set(KORVANTA_I386_KERNEL "" CACHE STRING
      "Force the answer to whether this kernel runs i386 programs: yes, no or unknown (empty: probed at every configure)")
  if(KORVANTA_I386_KERNEL STREQUAL "")
    korv_probe_i386(answer)
    set(how probed)
  else()
    set(answer ${KORVANTA_I386_KERNEL})
    set(how forced)
  endif()
  set(${answer_var} ${answer} PARENT_SCOPE)
  set(${how_var} ${how} PARENT_SCOPE)
endfunction()
