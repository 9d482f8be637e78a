# BOBBIN_SOURCE_DATE_EPOCH: the time every generated file and archive carries, so that two
# builds of one commit are the same byte for byte. It is the date of the newest entry of
# packaging/debian/changelog, as dpkg-buildpackage takes it, unless SOURCE_DATE_EPOCH is
# given. The archives CPack makes take it through bobbin_cpack_source_date().
set(BOBBIN_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BOBBIN_CHANGELOG})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(BOBBIN_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    file(STRINGS ${BOBBIN_CHANGELOG} changelog_dates REGEX "^ -- ")
    list(GET changelog_dates 0 changelog_date)
    string(REGEX REPLACE "^ -- [^>]*>  " "" changelog_date "${changelog_date}")
    execute_process(COMMAND date -u -d "${changelog_date}" +%s OUTPUT_VARIABLE BOBBIN_SOURCE_DATE_EPOCH
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

# CPack stamps its archives and their members with SOURCE_DATE_EPOCH when it is set, and
# reads its project configuration file before it makes them.
function(bobbin_cpack_source_date)
    set(config ${PROJECT_BINARY_DIR}/CPackSourceDate.cmake)
    file(WRITE ${config} "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
        "    set(ENV{SOURCE_DATE_EPOCH} ${BOBBIN_SOURCE_DATE_EPOCH})\nendif()\n")
    set(CPACK_PROJECT_CONFIG_FILE ${config} PARENT_SCOPE)
endfunction()
