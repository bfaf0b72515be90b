# SPDX-License-Identifier: LGPL-2.1-or-later
# Our own code compiles with warnings as errors; third-party headers are
# included as system headers and stay out of it.
function(strova_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wcast-align -Wnull-dereference
    -Wnon-virtual-dtor -Werror)
endfunction()
