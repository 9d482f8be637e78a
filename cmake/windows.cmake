# The Windows tree, cross-built with MinGW-w64 (cmake/mingw-w64-x86_64.cmake; `make
# test-windows` builds it in build/windows): the core libraries above, the scenario runner
# bobbin-sim.exe and the unit and scenario tests, run under Wine. The panel, the live line
# and the Debian package are Linux programs and are not built here.

# Where the tests find the source tree: the drive Wine gives the build machine's root.
set(bobbin_source_dir_seen "Z:${PROJECT_SOURCE_DIR}")

# The scenario runner.
add_library(bobbin_programs STATIC app/command_line.cpp app/installation.cpp app/arguments.cpp)
target_link_libraries(bobbin_programs PUBLIC bobbin_host PRIVATE CLI11::CLI11 shell32)
target_compile_definitions(bobbin_programs PRIVATE BOBBIN_VERSION="${PROJECT_VERSION}"
    BOBBIN_DATA_FROM_BIN="../share/bobbin" BOBBIN_BUILD_DIR="${PROJECT_BINARY_DIR}"
    BOBBIN_SOURCE_DIR="${bobbin_source_dir_seen}")
add_executable(bobbin-sim app/bobbin_sim.cpp)
target_link_libraries(bobbin-sim PRIVATE bobbin_scenario bobbin_programs)
set_target_properties(bobbin-sim PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# GoogleTest from Debian's sources, built by the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

enable_testing()
include(GoogleTest)

# The unit tests but those of the Linux programs' own libraries: a test that includes the
# panel's, the server's, the live line's or the Modbus line's headers, the loopback client
# or the POSIX processes' header stays out, and so do the programs' exit tests and the
# bad-input tests, which make FIFOs and take permissions away.
include(${PROJECT_SOURCE_DIR}/tests/test_files.cmake)
set(unit_sources ${bobbin_unit_test_sources})
list(FILTER unit_sources EXCLUDE REGEX "/(bad_input|program_exits)_test\\.cpp$")
foreach(source ${unit_sources})
    file(STRINGS ${source} linux_only
        REGEX "^#include [<\"](bobbin/(panel|access|live|http|modbus)/|bobbin/journal/(store|writer|forwarder)|loopback_client|panel_fixture|sys/wait\\.h)")
    if(linux_only)
        list(REMOVE_ITEM unit_sources ${source})
    endif()
endforeach()
add_executable(unit_tests ${unit_sources})
target_link_libraries(unit_tests PRIVATE bobbin_scenario gtest gtest_main gmock)
target_compile_definitions(unit_tests PRIVATE BOBBIN_SOURCE_DIR="${bobbin_source_dir_seen}")
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)

# The scenario files and the demo tour, through bobbin-sim.exe; the files are named as
# Wine sees them.
foreach(scenario_file ${bobbin_scenario_files} ${PROJECT_SOURCE_DIR}/demo/tour.scn
        ${PROJECT_SOURCE_DIR}/bench/steady_ticks.scn)
    get_filename_component(scenario_name ${scenario_file} NAME_WE)
    add_test(NAME scenario.${scenario_name} COMMAND bobbin-sim --quiet Z:${scenario_file})
endforeach()
foreach(scenario_file ${bobbin_bad_scenario_files})
    get_filename_component(scenario_name ${scenario_file} NAME_WE)
    add_test(NAME scenario.bad.${scenario_name}
        COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DRUNNER=$<TARGET_FILE:bobbin-sim>
            -DSCENARIO=${scenario_file} -DSCENARIO_ARG=Z:${scenario_file}
            -P ${PROJECT_SOURCE_DIR}/tests/scenarios/expect_scenario_error.cmake)
endforeach()

# A project folder and a scenario file named beyond ASCII, handed over on the command line:
# Wine passes them on in UTF-16, and bobbin-sim.exe must take them as UTF-8.
set(non_ascii ${PROJECT_BINARY_DIR}/Prüfstand_äöü)
file(COPY ${PROJECT_SOURCE_DIR}/demo/ DESTINATION ${non_ascii}/Projekt_ß)
configure_file(${PROJECT_SOURCE_DIR}/demo/tour.scn ${non_ascii}/Rundgang_€.scn COPYONLY)
add_test(NAME windows.non_ascii_arguments
    COMMAND bobbin-sim --quiet --project Z:${non_ascii}/Projekt_ß Z:${non_ascii}/Rundgang_€.scn)
set_tests_properties(windows.non_ascii_arguments PROPERTIES ENVIRONMENT LANG=C.UTF-8)

# The zip holds the licence and the notices, and two of one commit are the same.
add_test(NAME windows.zip COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/windows_zip.sh ${CMAKE_CPACK_COMMAND}
    ${PROJECT_BINARY_DIR}/CPackConfig.cmake ${PROJECT_BINARY_DIR}/zip-test)
set_tests_properties(windows.zip PROPERTIES TIMEOUT 120)

# The steady scan by the clock, for the figure beside the Linux tree's.
add_executable(scan_clock bench/scan_clock.cpp bench/line_world.cpp)
target_link_libraries(scan_clock PRIVATE bobbin_shell_sim)
target_include_directories(scan_clock PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(scan_clock PRIVATE BOBBIN_SOURCE_DIR="${bobbin_source_dir_seen}")

# `make package-windows`: a zip with bobbin-sim.exe, the static libraries and their headers
# with the CMake package BobbinScreen for a MinGW-w64 host (find_package(BobbinScreen)
# gives Bobbin::screen and the others, as on Linux), and the demo project.
include(CMakePackageConfigHelpers)
foreach(library bobbin_host bobbin_support bobbin_screen bobbin_sim bobbin_shell bobbin_shell_sim bobbin_wire
    bobbin_session bobbin_journal bobbin_scenario)
    string(REGEX REPLACE "^bobbin_" "" exported ${library})
    set_target_properties(${library} PROPERTIES EXPORT_NAME ${exported})
    install(TARGETS ${library} EXPORT BobbinScreenTargets ARCHIVE DESTINATION lib
        FILE_SET HEADERS DESTINATION include INCLUDES DESTINATION include)
endforeach()
# The header-only packages that the wire's headers name stay the consumer's to provide.
install(TARGETS bobbin_host_headers EXPORT BobbinScreenTargets)
install(EXPORT BobbinScreenTargets NAMESPACE Bobbin:: DESTINATION lib/cmake/BobbinScreen)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/BobbinScreenConfig.cmake.in
    ${PROJECT_BINARY_DIR}/BobbinScreenConfig.cmake INSTALL_DESTINATION lib/cmake/BobbinScreen)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BobbinScreenConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BobbinScreenConfig.cmake ${PROJECT_BINARY_DIR}/BobbinScreenConfigVersion.cmake
    DESTINATION lib/cmake/BobbinScreen)
install(TARGETS bobbin-sim RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/ DESTINATION share/bobbin/demo PATTERN tools EXCLUDE)
# The project's licence, and the notices of what bobbin-sim.exe has compiled in: the
# header-only libraries (stb_image, CLI11, JSON for Modern C++), which the Debian package's
# copyright file names, and, linked statically, MinGW-w64's C runtime with winpthreads and
# GCC's runtime libraries, as Debian's packages of them give their notices.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION notices RENAME bobbin.txt)
install(FILES /usr/share/doc/mingw-w64-common/copyright DESTINATION notices RENAME mingw-w64.txt)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION notices RENAME gcc.txt)
include(${PROJECT_SOURCE_DIR}/cmake/source_date.cmake)
bobbin_cpack_source_date()
set(CPACK_PACKAGE_NAME bobbin)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_GENERATOR ZIP)
include(CPack)
