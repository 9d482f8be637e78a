# Run by CTest as install.embed (see CMakeLists.txt for the variables it is given).
# The example and sim_host/ are built with nothing but the installed prefix to look in.

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

# The example prints the footer as its host sees it; compared with the expected lines.
function(expect_output program)
    set(expected ${SOURCE_DIR}/examples/embed/expected_output.txt)
    execute_process(COMMAND ${program} RESULT_VARIABLE status OUTPUT_FILE ${program}.out ERROR_VARIABLE err)
    execute_process(COMMAND diff -u ${expected} ${program}.out RESULT_VARIABLE differs)
    if(NOT status EQUAL 0 OR differs OR NOT err STREQUAL "")
        message(FATAL_ERROR "${program}: exit status ${status}, ${err}output as above")
    endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component development)

# What was installed must not lead back to the trees it came from, or a host would build
# only on this machine.
file(GLOB_RECURSE installed ${prefix}/*.cmake ${prefix}/*.pc)
foreach(file ${installed})
    file(READ ${file} text)
    foreach(tree ${SOURCE_DIR} ${BUILD_DIR})
        string(FIND "${text}" "${tree}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "${file} names ${tree}")
        endif()
    endforeach()
endforeach()

# Through the CMake package, with the prefix as the only place to look.
set(configure -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${CXX_FLAGS}
    -DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS})
run("configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/embed -B ${WORK_DIR}/build ${configure})
run("build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
expect_output(${WORK_DIR}/build/embed)
# Bobbin::shell and Bobbin::sim, as a host's tests link them.
run("configure sim_host" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/sim_host -B ${WORK_DIR}/sim_host ${configure})
run("build sim_host" ${CMAKE_COMMAND} --build ${WORK_DIR}/sim_host)
file(MAKE_DIRECTORY ${WORK_DIR}/sim_project)
run("sim_host" ${WORK_DIR}/sim_host/sim_host ${WORK_DIR}/sim_project)

# Through pkg-config.
file(GLOB_RECURSE pc_file ${prefix}/*/bobbin-screen.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir}
    pkg-config --cflags --libs bobbin-screen)
separate_arguments(pc_flags UNIX_COMMAND "${output}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
run("pkg-config build" ${CXX} -std=c++20 ${cxx_flags} -DEMBED_PROJECT_DIR="${SOURCE_DIR}/examples/embed/project"
    ${SOURCE_DIR}/examples/embed/main.cpp -o ${WORK_DIR}/embed-pc ${pc_flags})
expect_output(${WORK_DIR}/embed-pc)

# Below C++20 the headers say what they need, at once.
execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${pc_flags} ${SOURCE_DIR}/examples/embed/main.cpp
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(FIND "${out}" "the bobbin screen's headers need C++20: compile with -std=c++20" said)
if(status EQUAL 0 OR said EQUAL -1)
    message(FATAL_ERROR "built to C++17, the example got (${status}):\n${out}")
endif()
