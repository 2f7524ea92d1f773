# Checks that ride along with the tests: the API request fuzzer, run briefly,
# and a syntax check of the Windows sources with the mingw-w64 compiler (no
# target of this build compiles them otherwise). Under CI (ZORQ_CHECKS_NEEDED)
# a missing compiler fails the configure instead of leaving a check out.
option(ZORQ_CHECKS_NEEDED "Fail when a check's compiler is missing" OFF)

function(zorq_missing what)
  if(ZORQ_CHECKS_NEEDED)
    message(FATAL_ERROR "${what}")
  else()
    message(STATUS "left out: ${what}")
  endif()
endfunction()

# libFuzzer comes with clang only; the code under test is compiled into the
# target with coverage, what it calls beyond that comes from the library.
# Line tables are all a finding's trace needs.
find_program(ZORQ_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)
set(ZORQ_FUZZ_OK FALSE)
if(ZORQ_CLANGXX)
  set(probe ${CMAKE_BINARY_DIR}/fuzz-probe.cpp)
  file(WRITE ${probe} "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n")
  execute_process(COMMAND ${ZORQ_CLANGXX} -fsanitize=fuzzer ${probe} -o ${CMAKE_BINARY_DIR}/fuzz-probe
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(ZORQ_FUZZ_OK TRUE)
  endif()
endif()
if(ZORQ_FUZZ_OK)
  set(fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
  set(fuzz_sources ${CMAKE_SOURCE_DIR}/fuzz/api_request.cpp ${CMAKE_SOURCE_DIR}/src/core/apiserver/request.cpp
    ${CMAKE_SOURCE_DIR}/src/core/util/text.cpp)
  add_custom_command(OUTPUT ${fuzz_dir}/api_request
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fuzz_dir}/corpus
    COMMAND ${ZORQ_CLANGXX} -std=c++20 -O1 -g1 -fsanitize=fuzzer,address,undefined -I${CMAKE_SOURCE_DIR}/src
      -DZORQ_VERSION="${PROJECT_VERSION}" -o ${fuzz_dir}/api_request ${fuzz_sources}
      $<TARGET_FILE:zorq-core> ${PCRE2_LINK_LIBRARIES} -lcrypto -ldl -lpthread
    DEPENDS ${fuzz_sources} zorq-core
    COMMENT "Building the API request fuzzer"
    VERBATIM)
  add_custom_target(zorq-fuzz ALL DEPENDS ${fuzz_dir}/api_request)
  # A fixed seed and a time bound: a short run still walks the framer's
  # splits and the head parser's branches; its findings fail the test.
  add_test(NAME fuzz-api-request
    COMMAND ${fuzz_dir}/api_request -seed=1 -max_total_time=15 -rss_limit_mb=2048 ${fuzz_dir}/corpus)
else()
  zorq_missing("the API request fuzzer (needs clang++ with libFuzzer: apt install clang libclang-rt-14-dev)")
endif()

# The Windows answers: the files with Windows branches, checked for syntax
# against mingw-w64's headers (a cross build of the whole query side would
# need Windows builds of its libraries).
find_program(ZORQ_MINGWXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
if(ZORQ_MINGWXX)
  add_test(NAME windows-syntax
    COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/syntax.sh ${ZORQ_MINGWXX}
      ${CMAKE_SOURCE_DIR}/src/features/windows/answers.cpp ${CMAKE_SOURCE_DIR}/src/app/windows_gate.cpp
      ${CMAKE_SOURCE_DIR}/src/features/windows/readers.cpp ${CMAKE_SOURCE_DIR}/src/features/windows/win32.cpp
      ${CMAKE_SOURCE_DIR}/src/modules/query.cpp ${CMAKE_SOURCE_DIR}/src/app/query_table.cpp
      ${CMAKE_SOURCE_DIR}/src/actions/exec/start.cpp)
else()
  zorq_missing("the Windows syntax check (needs mingw-w64: apt install g++-mingw-w64-x86-64-posix)")
endif()
