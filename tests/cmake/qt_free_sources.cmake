# The engine's folders build without Qt (and for i386): none of their sources
# may include a Qt header, nor a header of a folder that holds Qt code (forms/,
# shell/). A Qt include that slipped in would otherwise only show in the i386
# or headless build.
# -DKORVANTA_SOURCE_DIR=<repository root>
set(qt_free core scan sieve table views unknown platform)
set(bad "")
foreach(dir ${qt_free})
  file(GLOB_RECURSE files RELATIVE ${KORVANTA_SOURCE_DIR}
       ${KORVANTA_SOURCE_DIR}/${dir}/*.cpp ${KORVANTA_SOURCE_DIR}/${dir}/*.h)
  foreach(f ${files})
    if(f MATCHES "/forms/")
      continue()
    endif()
    file(STRINGS ${KORVANTA_SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "<Q[A-Za-z0-9_/]*(\\.h)?>" OR line MATCHES "\"[a-z_/]*forms/" OR line MATCHES "\"shell/")
        list(APPEND bad "${f}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "Qt in a Qt-free folder:\n  ${text}")
endif()
# And the other way: a forms/ folder holds only Qt code, so every source there
# is part of a library that links Qt (checked by its CMakeLists naming Qt6).
foreach(dir table views shell)
  if(EXISTS ${KORVANTA_SOURCE_DIR}/${dir}/forms/CMakeLists.txt)
    file(READ ${KORVANTA_SOURCE_DIR}/${dir}/forms/CMakeLists.txt cm)
    if(NOT cm MATCHES "Qt6::")
      message(FATAL_ERROR "${dir}/forms builds a library that does not link Qt")
    endif()
  endif()
endforeach()
message(STATUS "Qt-free folders: no Qt include")
