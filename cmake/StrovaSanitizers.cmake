# With STROVA_SANITIZE every target of the build carries address and
# undefined-behaviour checks, and any finding aborts the test.
if(STROVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
