# Runs one bad scenario and passes only when bobbin-sim refuses it as a scenario error:
# exit status 2 and the message "SCENARIO:LINE: ..." holding TEXT, where the scenario's
# first line is "# error: LINE TEXT".
#   cmake -DRUNNER=path/to/bobbin-sim -DSCENARIO=file.scn -P expect_scenario_error.cmake
# EMULATOR runs the runner (Wine for the Windows tree), and SCENARIO_ARG names the file as
# the runner sees it, when either differs.

file(STRINGS ${SCENARIO} first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^# error: ([0-9]+) (.+)$")
    message(FATAL_ERROR "${SCENARIO} does not start with '# error: LINE TEXT'")
endif()
set(expected_line ${CMAKE_MATCH_1})
set(expected_text ${CMAKE_MATCH_2})

if(NOT DEFINED SCENARIO_ARG)
    set(SCENARIO_ARG ${SCENARIO})
endif()
execute_process(COMMAND ${EMULATOR} ${RUNNER} --quiet ${SCENARIO_ARG}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")

if(NOT status EQUAL 2)
    message(FATAL_ERROR "expected exit status 2, got ${status}")
endif()
string(FIND "${errors}" "${SCENARIO_ARG}:${expected_line}: " at)
if(at EQUAL -1)
    message(FATAL_ERROR "expected an error at ${SCENARIO_ARG}:${expected_line}")
endif()
string(FIND "${errors}" "${expected_text}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "expected the error to say: ${expected_text}")
endif()
