# The unit tests' sources and the scenario files, listed by name, for the Linux tree
# (tests/CMakeLists.txt) and the Windows tree (cmake/windows.cmake): a new file goes into its
# list here.
set(bobbin_unit_test_sources
    bad_input_test.cpp
    child_events_test.cpp
    curve_lifecycle_test.cpp
    error_convention_test.cpp
    fault_sweep_test.cpp
    file_io_test.cpp
    footer_keys_test.cpp
    ini_settings_test.cpp
    journal_api_test.cpp
    journal_forward_test.cpp
    journal_store_test.cpp
    layout_test.cpp
    live_contract_test.cpp
    modbus_map_test.cpp
    panel_people_test.cpp
    panel_server_test.cpp
    panel_test.cpp
    profile_test.cpp
    program_exits_test.cpp
    recording_test.cpp
    scenario_test.cpp
    shell_test.cpp
    show_test.cpp
    sim_test.cpp
    sparkplug_test.cpp
    startup_test.cpp
    status_scan_test.cpp
    subscription_test.cpp
    users_test.cpp
    value_test.cpp)
list(TRANSFORM bobbin_unit_test_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/unit/)

# Scenario files that pass when every expectation holds.
set(bobbin_scenario_files
    child_events.scn
    curve.scn
    faults.scn
    file_names.scn
    footer_keys.scn
    journal.scn
    lifecycle.scn
    long_run.scn
    show.scn
    startup.scn
    status_scan.scn)
list(TRANSFORM bobbin_scenario_files PREPEND ${CMAKE_CURRENT_LIST_DIR}/scenarios/)

# Scenario files that bobbin-sim must stop with a scenario error.
set(bobbin_bad_scenario_files
    bad_number.scn
    event_before_create.scn
    journal_kind.scn
    journal_not_on.scn
    missing_end.scn
    missing_quote.scn
    number_out_of_range.scn
    symbol_before_event.scn
    unknown_command.scn
    unknown_field.scn
    unknown_instance.scn
    unknown_locale.scn
    unknown_member.scn)
list(TRANSFORM bobbin_bad_scenario_files PREPEND ${CMAKE_CURRENT_LIST_DIR}/scenarios/bad/)
