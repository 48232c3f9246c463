// Where the programs under test and the test data are; set by the build.
#pragma once

inline constexpr const char* TAVELIN = TAVELIN_EXE;
// The same program with the clock and the column allocator reachable from the
// environment: TAVELIN_TEST_TIME=seconds, TAVELIN_TEST_FAIL_COLUMN=x,
// TAVELIN_TEST_SIGNAL_IN_SAVE=signal number, TAVELIN_TEST_NAMED_TEMPORARY.
inline constexpr const char* TAVELIN_SEAMED = TAVELIN_SEAMED_EXE;
inline constexpr const char* TEST_SUPPORT = TEST_SUPPORT_DIR; // the helpers beside this file
inline constexpr const char* EXAMPLE_PICTURE = EXAMPLE_PICTURE_PATH;
// fuzz/corpus/<target> and fuzz/regressions/<target>.
inline constexpr const char* FUZZ_DATA = FUZZ_DATA_DIR;
