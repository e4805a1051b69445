# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu), whose
# libraries lie under /usr/aarch64-linux-gnu. The built programs run on this machine under
# qemu-user-static, with QEMU_LD_PREFIX naming the same directory for their libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(DUSKAVE_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${DUSKAVE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DUSKAVE_CROSS_TRIPLE}-g++)
set(CMAKE_STRIP ${DUSKAVE_CROSS_TRIPLE}-strip CACHE FILEPATH "The cross build's strip")
set(CMAKE_OBJCOPY ${DUSKAVE_CROSS_TRIPLE}-objcopy CACHE FILEPATH "The cross build's objcopy")

# Headers, libraries and packages come from the target's tree only; programs (gzip, the
# emulator) from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${DUSKAVE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
