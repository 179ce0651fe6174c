include(GoogleTest)

# zqn_add_gtest(name SOURCES ... LIBRARIES ... [TIMEOUT seconds] [ALSO_TOGETHER])
# One GoogleTest executable; every test case becomes a CTest test with a time-out,
# so that a hung peer never stalls the whole run. With ALSO_TOGETHER the whole
# executable runs once more as one test: its cases must leave the process as
# they found it.
function(zqn_add_gtest name)
    cmake_parse_arguments(ARG "ALSO_TOGETHER" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 60)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    # gtest_discover_tests flattens a list-valued property and would set only the
    # first variable, so a script that runs after the discovered tests are added
    # gives them their environment.
    set(environment "QT_QPA_PLATFORM=offscreen;ZQN_NO_MESSAGEBOX=1;ZQN_BUILD_DIR=${CMAKE_BINARY_DIR}")
    if(ARG_ALSO_TOGETHER)
        add_test(NAME ${name}.AllCasesInOneProcess COMMAND ${name})
        set_tests_properties(${name}.AllCasesInOneProcess PROPERTIES TIMEOUT ${ARG_TIMEOUT}
            ENVIRONMENT "${environment}")
    endif()
    set(environment_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
    file(WRITE "${environment_script}"
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${environment}\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_script}")
endfunction()
