# Whether this kernel runs i386 programs, decided once per build folder by
# building and running a tiny i386 program (cmake/i386_probe.c), and what the
# tests of this build do about it. Kernels without 32-bit support refuse the
# program ("Exec format error"); there the i386 test programs run under
# qemu-i386 (Debian's qemu-user), and a live test that would have to start an
# i386 program skips itself (tests/support/live_target.h).
#
# KORVANTA_I386_KERNEL (cache): yes, no, or unknown (no i386 program could be
# built here, so there is no i386 build to test). Configure with
# -DKORVANTA_I386_KERNEL=no to try the emulated set on any machine.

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
# The probe is compiled and linked with -m32 as options of its own: the
# project try_compile makes sets CMAKE_C_FLAGS and the linker flags to the
# caller's, so flags passed as cache values there never reach the compiler.
# i386_probe.c does not compile unless it comes out as i386, so a build that
# is not one answers "unknown", never "no". The program built is kept at
# <program copy> (default <build>/i386_probe/i386_probe), run from there, and
# looked at by the test of the probe (tests/cmake/i386_probe_test.cmake).
function(korv_probe_i386 var)
  set(program "${CMAKE_BINARY_DIR}/i386_probe/i386_probe")
  if(ARGC GREATER 1)
    set(program "${ARGV1}")
  endif()
  file(REMOVE "${program}")
  try_compile(compile_ok
    ${CMAKE_BINARY_DIR}/i386_probe ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/i386_probe.c
    COMPILE_DEFINITIONS -m32
    LINK_OPTIONS -m32
    OUTPUT_VARIABLE compile_out
    COPY_FILE "${program}")
  if(NOT compile_ok OR NOT EXISTS "${program}")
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
