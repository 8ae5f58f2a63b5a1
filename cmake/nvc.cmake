# Project-wide helpers for libraries, programs, tests, benchmarks and fuzz targets.

set(NVC_WARNINGS -Wall -Wextra)
if(NVC_WERROR)
    list(APPEND NVC_WARNINGS -Werror)
endif()

# Everything the tests labelled "unit" need, and the programs the host's end-to-end tests
# (label "host_e2e") drive: what the address-sanitizer pass builds. The tests labelled
# "threaded" run code on several threads: what the thread-sanitizer pass builds.
add_custom_target(unit_tests)
add_custom_target(host_e2e_tests)
add_custom_target(threaded_tests)

# nvc_library(name SOURCES ... [DEPS ...]) — a static library of our own code; the repository
# root is its include root, so headers are included as "component/header.h".
function(nvc_library name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${NVC_WARNINGS})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# Header-only component.
function(nvc_interface name)
    cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
endfunction()

function(nvc_program name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${NVC_WARNINGS})
    target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# nvc_test(name SOURCES ... [DEPS ...] [LABELS ...]) — a GoogleTest program registered with
# CTest. Label "unit" marks tests that the address-sanitizer pass runs again, "threaded" those
# that the thread-sanitizer pass runs; "gui" tests run on Qt's offscreen platform.
function(nvc_test name)
    cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${NVC_WARNINGS})
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    if(NOT A_LABELS)
        set(A_LABELS unit)
    endif()
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 120)
    endif()
    if("unit" IN_LIST A_LABELS)
        add_dependencies(unit_tests ${name})
    endif()
    if("threaded" IN_LIST A_LABELS)
        add_dependencies(threaded_tests ${name})
    endif()
    # A test program's files are compiled a few at a time: each of them would otherwise parse
    # GoogleTest, GoogleMock (and often Qt) on its own, which is most of the build's time.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TSAN_OPTIONS=halt_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# nvc_script_test(name SCRIPT [ARGS ...] [LABELS ...] [TIMEOUT s] [COST s]) — a bash script
# that drives the real programs from outside. Labels default to "integration". A script that
# cannot run on this machine (a package missing, no root for a real X server) says SKIP and exits
# with 77, which CTest reports as skipped, never as passed. COST, in seconds, lets a first run
# start the long scripts first.
function(nvc_script_test name script)
    cmake_parse_arguments(A "" "TIMEOUT;COST" "ARGS;LABELS" ${ARGN})
    if(NOT A_LABELS)
        set(A_LABELS integration)
    endif()
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 120)
    endif()
    add_test(NAME ${name} COMMAND bash ${script} ${A_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
        SKIP_RETURN_CODE 77)
    if(A_COST)
        set_tests_properties(${name} PROPERTIES COST ${A_COST})
    endif()
endfunction()

function(nvc_benchmark name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${NVC_WARNINGS})
    target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# nvc_fuzz(name SOURCES ... [DEPS ...]) — a fuzz target defining LLVMFuzzerTestOneInput.
# With the tests it is built against a small driver that feeds it seeded random inputs, run as
# a CTest so every build exercises it; with NVC_FUZZ it is also a libFuzzer binary.
function(nvc_fuzz name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    if(NVC_BUILD_TESTS)
        add_executable(${name}_replay ${A_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
        target_include_directories(${name}_replay PRIVATE ${CMAKE_SOURCE_DIR})
        target_compile_options(${name}_replay PRIVATE ${NVC_WARNINGS})
        target_link_libraries(${name}_replay PRIVATE ${A_DEPS})
        add_dependencies(unit_tests ${name}_replay)
        add_test(NAME ${name} COMMAND ${name}_replay 20000)
        set_tests_properties(${name} PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
    endif()
    if(NVC_FUZZ)
        add_executable(${name} ${A_SOURCES})
        target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
        target_link_libraries(${name} PRIVATE ${A_DEPS})
    endif()
endfunction()
