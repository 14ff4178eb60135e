# One decision without qemu-i386, for i386_plan_test.cmake (which expects some to fail).
include(${KORVANTA_CMAKE_DIR}/I386Kernel.cmake)
korv_i386_plan("${KERNEL}" ${WIDTH} "" mode emulator)
message("${mode} ${emulator}")
