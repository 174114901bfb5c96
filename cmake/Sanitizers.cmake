# TAVRI_SANITIZE: sanitizers every target of the project is built with, as the
# compiler's -fsanitize= list (for example "address,undefined"). Modules, the
# host library, the runner and the tests all get them, so a module loaded by
# an instrumented program is instrumented too. Any finding stops the program.
set(TAVRI_SANITIZE "" CACHE STRING "Sanitizers for every target, as a -fsanitize= list (empty: none)")

if(TAVRI_SANITIZE)
  add_compile_options(-fsanitize=${TAVRI_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TAVRI_SANITIZE})
endif()

# TAVRI_FUZZ: builds the libFuzzer targets of fuzz/ (needs clang; give the
# sanitizers in TAVRI_SANITIZE, "fuzzer-no-link" among them for coverage).
option(TAVRI_FUZZ "Build the libFuzzer targets" OFF)
