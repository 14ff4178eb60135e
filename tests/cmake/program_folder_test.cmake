# The program folder is writable by its owner only whatever the umask: a
# scratch project that uses the build's own code is configured, checked,
# built and checked again under umask 002 (the test command builds under
# 022, which would hide a missing step); nothing in its bin/ may then be
# writable by group or others.
# -DKORVANTA_CMAKE_DIR, -DPROJECT_DIR, -DWORK_DIR, -DGENERATOR.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(data ${WORK_DIR}/data)

function(under_umask_002 what)
  execute_process(COMMAND sh -c "umask 002 && \"$@\"" sh ${ARGN}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "${what} failed under umask 002:\n${output}")
  endif()
endfunction()

function(check_owner_only shipped)
  foreach(f ${shipped})
    if(NOT EXISTS ${build}/bin/${f})
      message(FATAL_ERROR "${f} is missing from the scratch program folder")
    endif()
  endforeach()
  execute_process(COMMAND find ${build}/bin -perm /022 OUTPUT_VARIABLE writable OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT writable STREQUAL "")
    message(FATAL_ERROR "writable by others than their owner:\n${writable}")
  endif()
endfunction()

under_umask_002("making the data" mkdir -p ${data}/Help)
under_umask_002("making the data" touch ${data}/Help/manual.txt)
# The umask holds: a file made so is group-writable.
execute_process(COMMAND stat -c %a ${data}/Help/manual.txt OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT mode STREQUAL "664")
  message(FATAL_ERROR "umask 002 did not hold (a new file has mode ${mode})")
endif()

under_umask_002("the configure" ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${build} -G ${GENERATOR}
  -DKORVANTA_CMAKE_DIR=${KORVANTA_CMAKE_DIR} -DDATA_DIR=${data})
check_owner_only("Help/manual.txt;Temp;Tables")
under_umask_002("the build" ${CMAKE_COMMAND} --build ${build})
check_owner_only("program;Help/manual.txt")
file(REMOVE_RECURSE ${WORK_DIR})
