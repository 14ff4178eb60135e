# The program folder (the build's bin/): the data files and the folders the
# program expects beside its executable. The program trusts its hot-key
# plugin and its manual only when nobody but their owner can change them or
# their folder, so the folder and what it ships are writable by the owner
# only, whatever the umask of the build (a user with a group of their own
# builds under 002). Also built by a scratch project under umask 002 in the
# tests (tests/cmake/program_folder_test.cmake).

# The data files (under data_root, given after it) copied into bin, the
# folders made, and all of it made writable by the owner only.
function(korv_program_folder bin data_root)
  foreach(f ${ARGN})
    file(RELATIVE_PATH rel ${data_root} ${f})
    configure_file(${f} ${bin}/${rel} COPYONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  foreach(dir Temp Tables Data Save Plugin Help Structure)
    file(MAKE_DIRECTORY ${bin}/${dir})
  endforeach()
  execute_process(COMMAND chmod -R go-w ${bin})
endfunction()

# The linker makes programs and plugins by the umask: after each of the
# targets given is built, bin is made writable by the owner only again.
function(korv_owner_only_after_build bin)
  foreach(target ${ARGN})
    add_custom_command(TARGET ${target} POST_BUILD COMMAND chmod -R go-w ${bin} VERBATIM)
  endforeach()
endfunction()
