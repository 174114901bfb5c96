# Installs the build, stripped, into a fresh prefix, checks the add-on layout,
# and flies a phase with the installed runner from there.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P installed_tree.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --strip
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

foreach(f bin/tavri-sim
          Modules/corvel_pad.so Modules/corvel_stg4.so Modules/dravon.so Modules/tavri.so
          Config/Vessels/tavri/corvel_pad.cfg Config/Vessels/tavri/corvel_stg4.cfg
          Config/Vessels/tavri/dravon.cfg Config/Vessels/tavri/tavri.cfg
          Config/Vessels/tavri/yoyo1.cfg Config/Vessels/tavri/yoyo2.cfg
          Scenarios/tavri/mission.txt Scenarios/tavri/arrival.scn Scenarios/tavri/arrival.txt
          Doc/tavri/README.md Doc/tavri/LICENSE Doc/tavri/docs/README.md Doc/tavri/docs/runner.md
          Doc/tavri/docs/scenarios.md Doc/tavri/docs/images/view-replay.png)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "the installed tree lacks ${f}")
  endif()
endforeach()
# The installed README's links into the manual lead to installed pages.
file(READ "${PREFIX}/Doc/tavri/README.md" readme)
string(REGEX MATCHALL "\\(docs/[^)#]+" links "${readme}")
if(NOT links)
  message(FATAL_ERROR "the installed README links to no page of the manual")
endif()
foreach(link ${links})
  string(SUBSTRING "${link}" 1 -1 page)
  if(NOT EXISTS "${PREFIX}/Doc/tavri/${page}")
    message(FATAL_ERROR "the installed README links to ${page}, which is not installed")
  endif()
endforeach()
# Stripped, the installed programs and libraries carry no symbols or debugging information.
# (The build tree lays them out alike.)
foreach(f bin/tavri-sim lib/libtavri_host.so Modules/dravon.so)
  file(SIZE "${PREFIX}/${f}" installed_size)
  file(SIZE "${BUILD_DIR}/${f}" built_size)
  if(NOT installed_size LESS built_size)
    message(FATAL_ERROR "${f} is not stripped: ${installed_size} bytes installed, ${built_size} built")
  endif()
endforeach()

file(GLOB modules RELATIVE "${PREFIX}/Modules" "${PREFIX}/Modules/*")
list(SORT modules)
if(NOT modules STREQUAL "corvel_pad.so;corvel_stg4.so;dravon.so;tavri.so")
  message(FATAL_ERROR "Modules/ holds ${modules}, not just the four vessel modules")
endif()

# The runner flies the installed scenario with the installed modules and class files.
execute_process(COMMAND "${PREFIX}/bin/tavri-sim" run tavri/arrival.scn --script tavri/arrival.txt
                WORKING_DIRECTORY "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed runner failed (${rc}): ${err}")
endif()
if(NOT out MATCHES "landed +TAVRI on Moon")
  message(FATAL_ERROR "the installed runner did not land the spacecraft:\n${out}")
endif()
if(NOT out MATCHES "start +${PREFIX}/Scenarios/tavri/arrival.scn")
  message(FATAL_ERROR "the installed runner did not fly its own scenario:\n${out}")
endif()
