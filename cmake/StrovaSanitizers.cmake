# SPDX-License-Identifier: LGPL-2.1-or-later
# With STROVA_SANITIZE every target of the build carries address and
# undefined-behaviour checks, and any finding aborts the test. GCC's
# "undefined" leaves out float-to-integer overflow, so it is named too.
if(STROVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# With STROVA_TSAN every target carries ThreadSanitizer instead; it cannot
# share a build with AddressSanitizer. Only Medlox is built so: FFmpeg and
# Qt are not instrumented.
if(STROVA_TSAN)
  if(STROVA_SANITIZE)
    message(FATAL_ERROR "STROVA_TSAN and STROVA_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
