# TAVRI_SANITIZE: sanitizers every target of the project is built with, as the
# compiler's -fsanitize= list (for example "address,undefined"). Modules, the
# host library, the runner and the tests all get them, so a module loaded by
# an instrumented program is instrumented too. Any finding stops the program.
set(TAVRI_SANITIZE "" CACHE STRING "Sanitizers for every target, as a -fsanitize= list (empty: none)")

if(TAVRI_SANITIZE)
  add_compile_options(-fsanitize=${TAVRI_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TAVRI_SANITIZE})
  # GCC's flow analysis sees through the sanitizers' instrumentation badly and
  # warns of uninitialised members inside the standard library's std::regex and
  # std::function; the plain build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(project_warnings INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()

# TAVRI_FUZZ: builds the libFuzzer targets of fuzz/ (needs clang; give the
# sanitizers in TAVRI_SANITIZE, "fuzzer-no-link" among them for coverage).
option(TAVRI_FUZZ "Build the libFuzzer targets" OFF)
