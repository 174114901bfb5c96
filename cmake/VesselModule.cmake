# add_vessel_module(NAME SOURCES...)
#
# Builds a vessel module as the host loads it: NAME.so without a prefix in the
# module folder, the module frame linked in, hidden visibility, and a version
# script that exports the four entry points and nothing else.
function(add_vessel_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${TAVRI_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "$ORIGIN/../lib")
  target_link_libraries(${name} PRIVATE module_frame tavri_host project_warnings)
  target_link_options(${name} PRIVATE
    "LINKER:--version-script=${PROJECT_SOURCE_DIR}/frame/exports.map")
  # clang puts the sanitizer runtime into programs only: a sanitized module
  # takes its symbols from the program that loads it.
  if(NOT (TAVRI_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/frame/exports.map)
  install(TARGETS ${name} LIBRARY DESTINATION Modules)
  set_property(GLOBAL APPEND PROPERTY TAVRI_VESSEL_MODULES ${name})
endfunction()
