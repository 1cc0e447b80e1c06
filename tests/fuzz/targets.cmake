# The libFuzzer targets of tests/fuzz: each <name>_fuzzer.cpp with its committed seeds in
# corpus/<name>/. The fuzz build (CMakeLists.txt here) links each with libFuzzer; the host test
# build (tests/CMakeLists.txt) links each with corpus_replay.cpp and replays its corpus under the
# sanitizers as the test fuzz.<name>_corpus_replay.
set(KESTO_FUZZ_TARGETS
    payload
    record_parser
    cmd_line
    hv_version
    path_forms
    registry_data
    pending_renames
    uninstall_journal
    rich_text)
# Sources every target links besides its own.
set(KESTO_FUZZ_COMMON_SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_finding.cpp)
