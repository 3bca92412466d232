add_library(jixun_warnings INTERFACE)
target_compile_options(jixun_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(JIXUN_WERROR)
  target_compile_options(jixun_warnings INTERFACE -Werror)
endif()
if(JIXUN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' checks mislead GCC's flow analysis into false "may be used
  # uninitialized" warnings; the plain build keeps the warning.
  target_compile_options(jixun_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
