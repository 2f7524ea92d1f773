# Precompiled headers: nearly every object parses the same 120k lines of the
# standard library and the JSON library before a line of its own, about
# half of its compile. Only headers of the system go in: a change to one of
# our own would rebuild every object. The layers, programs, tools and
# benchmarks share one (same flags); the tests have their own, with
# GoogleTest, as they compile with other flags.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, which shows an
# include a source forgot.
set(ZORQ_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <ctime> <filesystem> <functional> <map> <memory> <mutex> <optional> <set>
  <span> <string> <string_view> <system_error> <tuple> <unordered_map> <utility>
  <variant> <vector>
  <nlohmann/json.hpp> <fmt/format.h>)

# GCC before 13 leaves a header's diagnostic pragmas out of its precompiled
# form (GCC bug 64117). libstdc++'s char_traits.h turns off these three
# around its string copies, whose inlined forms they flag wrongly at -O2:
# without it, `names.push_back("literal")` fails a -Werror build.
set(ZORQ_PCH_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(ZORQ_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# zorq_pch(TARGET PRIVATE HEADER...) or zorq_pch(TARGET REUSE_FROM OTHER).
function(zorq_pch target)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  target_precompile_headers(${target} ${ARGN})
  target_compile_options(${target} PRIVATE ${ZORQ_PCH_OPTIONS})
endfunction()

zorq_pch(zorq-core PRIVATE ${ZORQ_PCH_HEADERS})

# A target whose objects compile with the layers' flags.
function(zorq_layer_pch target)
  zorq_pch(${target} REUSE_FROM zorq-core)
endfunction()
