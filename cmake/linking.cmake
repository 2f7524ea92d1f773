# How the programs are linked. After an edit every program and test relinks
# the whole back end, so the linker sets the pace of a rebuild.

# lld (the distribution's "lld" package) links the program in a third of
# GNU ld's time with a fraction of its system time. Without it the default
# linker does the same job, slower.
option(ZORQ_LLD "Link with lld where it is installed" ON)
include(CheckLinkerFlag)
set(ZORQ_LINK_WITH_LLD OFF)
if(ZORQ_LLD)
  find_program(ZORQ_LD_LLD NAMES ld.lld)
  if(ZORQ_LD_LLD)
    check_linker_flag(CXX "-fuse-ld=lld" ZORQ_HAVE_FUSE_LD_LLD)
  endif()
  if(ZORQ_LD_LLD AND ZORQ_HAVE_FUSE_LD_LLD)
    set(ZORQ_LINK_WITH_LLD ON)
    # Laid out as GNU ld does: code apart from read-only data (no byte of
    # data mapped executable), and the compiler's start-up, cold and hot
    # text each grouped, so a short run touches fewer pages of code.
    add_link_options(-fuse-ld=lld LINKER:-z,separate-code LINKER:-z,keep-text-section-prefix)
    message(STATUS "Linking with lld (${ZORQ_LD_LLD})")
  else()
    message(STATUS "Linking with the default linker: lld is not installed (apt install lld), links take several times longer")
  endif()
else()
  message(STATUS "Linking with the default linker (ZORQ_LLD=OFF)")
endif()

# The code and data a start of the program touches, laid out side by side
# (zorq_start_order below).
option(ZORQ_START_ORDER "Lay out together the code the program's starts run (--version, one-shot queries, the window's background work)" ON)
set(ZORQ_ORDER_START OFF)
if(ZORQ_START_ORDER AND ZORQ_LINK_WITH_LLD AND NOT ZORQ_SANITIZE)
  set(ZORQ_ORDER_START ON)
endif()

# Relative relocations packed into a bitmap (DT_RELR, read by glibc 2.36 and
# later): the loader applies about 24,000 of them at every start of the
# query mode, from a few kilobytes instead of a table of 570 KB.
if(ZORQ_LINK_WITH_LLD)
  # lld 14 only warns of the flag it does not know.
  check_linker_flag(CXX "-fuse-ld=lld;LINKER:--fatal-warnings;LINKER:-z,pack-relative-relocs" ZORQ_LLD_HAVE_RELR)
  if(ZORQ_LLD_HAVE_RELR)
    add_link_options(LINKER:-z,pack-relative-relocs)
  else()
    # lld before 15 (Debian 12's) packs them on request but leaves out the
    # dependency glibc looks for: cmake/relr_abi.cpp adds it. Used only if
    # a program linked this way starts here.
    set(ZORQ_RELR_ABI_OBJECT ${CMAKE_BINARY_DIR}/relr_abi.o)
    if(NOT DEFINED ZORQ_LLD_RELR_STARTS OR NOT EXISTS ${ZORQ_RELR_ABI_OBJECT})
      set(dir ${CMAKE_BINARY_DIR}/relr-probe)
      file(MAKE_DIRECTORY ${dir})
      file(WRITE ${dir}/probe.cpp
        "static const char* const names[] = {\"a\", \"b\", \"c\"};\n"
        "const char* const* volatile table = names;\n"
        "int main() { return table[2][0] == 'c' ? 0 : 1; }\n")
      execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -fPIC -O2 -c ${CMAKE_SOURCE_DIR}/cmake/relr_abi.cpp -o ${ZORQ_RELR_ABI_OBJECT}
        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      if(rc EQUAL 0)
        execute_process(
          COMMAND ${CMAKE_CXX_COMPILER} -O2 -fuse-ld=lld -Wl,--fatal-warnings,--pack-dyn-relocs=relr
            ${dir}/probe.cpp ${ZORQ_RELR_ABI_OBJECT} -o ${dir}/probe
          RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      endif()
      if(rc EQUAL 0)
        execute_process(COMMAND ${dir}/probe RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      endif()
      if(rc EQUAL 0)
        set(ZORQ_LLD_RELR_STARTS ON CACHE INTERNAL "lld packs relative relocations into a program that starts")
      else()
        set(ZORQ_LLD_RELR_STARTS OFF CACHE INTERNAL "lld packs relative relocations into a program that starts")
      endif()
    endif()
    if(ZORQ_LLD_RELR_STARTS)
      add_link_options(LINKER:--pack-dyn-relocs=relr ${ZORQ_RELR_ABI_OBJECT})
    else()
      message(STATUS "Relative relocations left unpacked: this lld and C library cannot pack them")
    endif()
  endif()
else()
  check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" ZORQ_HAVE_RELR)
  if(ZORQ_HAVE_RELR)
    add_link_options(LINKER:-z,pack-relative-relocs)
  endif()
endif()

# Thin archives: a layer library lists the paths of its objects instead of
# holding copies of them, so an edit rewrites a small index rather than the
# whole archive (the modules' is about 200 MB). GNU ar writes the symbol
# index itself, so no ranlib pass follows. Nothing installs these archives.
execute_process(COMMAND ${CMAKE_AR} --version OUTPUT_VARIABLE ar_version ERROR_QUIET)
execute_process(COMMAND ${CMAKE_AR} --help OUTPUT_VARIABLE ar_help ERROR_VARIABLE ar_help)
if(ar_version MATCHES "^GNU ar" AND ar_help MATCHES "--thin")
  set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qc --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> q --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_FINISH "")
endif()

# zorq_start_order(program [AFTER target...] RUNS run [-- run]...): the
# program's code for the given command lines laid out side by side, ahead of
# the rest. A copy of the program linked first (without debug information,
# so quickly) runs each command line under cmake/start_order.cpp, which lists
# every function entered and every zero-initialised variable written; the
# program is then linked with that list as its symbol order. Derived from the
# code at every link, so the list cannot go stale. AFTER names what is built
# before the runs (programs they look for beside the program), so that what
# they run does not depend on the order of the build. Where the runs cannot
# be traced (no ptrace in a container, say) the list is empty and the program
# is linked as before.
function(zorq_start_order program)
  if(NOT ZORQ_ORDER_START)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "AFTER;RUNS")
  # Each function and variable of the program's code in a section of its
  # own, for the linker to place one by one. Only the layer libraries and the
  # program's own file: the tests and the window module keep their objects.
  set(sections -ffunction-sections -fdata-sections)
  foreach(layer IN LISTS ZORQ_LAYERS)
    target_compile_options(zorq-${layer} PRIVATE ${sections})
  endforeach()
  target_compile_options(${program} PRIVATE ${sections})
  if(NOT TARGET zorq-start-order)
    add_executable(zorq-start-order ${CMAKE_SOURCE_DIR}/cmake/start_order.cpp)
  endif()
  set(probe ${program}-start-probe)
  get_target_property(sources ${program} SOURCES)
  get_target_property(libs ${program} LINK_LIBRARIES)
  get_target_property(whole ${program} LINK_LIBRARY_OVERRIDE)
  add_executable(${probe} EXCLUDE_FROM_ALL ${sources})
  target_link_libraries(${probe} PRIVATE ${libs})
  if(whole)
    set_property(TARGET ${probe} PROPERTY LINK_LIBRARY_OVERRIDE "${whole}")
  endif()
  target_compile_options(${probe} PRIVATE ${sections})
  target_link_options(${probe} PRIVATE LINKER:--strip-debug)
  # The runs read and write nothing of the user's: every folder the program
  # looks up points into the build folder.
  set(list ${CMAKE_BINARY_DIR}/${program}.start-order)
  set(home ${CMAKE_BINARY_DIR}/start-order-home)
  add_custom_command(OUTPUT ${list}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${home}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${home}
    COMMAND ${CMAKE_COMMAND} -E env HOME=${home} XDG_CONFIG_HOME=${home}/config XDG_DATA_HOME=${home}/data
      XDG_CACHE_HOME=${home}/cache XDG_STATE_HOME=${home}/state XDG_RUNTIME_DIR=${home}/run
      ZORQ_CONFIG_DIR=${home}/zorq-config ZORQ_DATA_DIR=${home}/zorq-data
      $<TARGET_FILE:zorq-start-order> ${list} $<TARGET_FILE:${probe}> ${ARG_RUNS}
    DEPENDS ${probe} zorq-start-order ${ARG_AFTER}
    COMMENT "Listing the functions ${program} runs at its start"
    VERBATIM)
  add_custom_target(${program}-start-order DEPENDS ${list})
  zorq_link_in_start_order(${program} ${program})
endfunction()

# zorq_link_in_start_order(target program): links TARGET with the start
# order listed for PROGRAM (a program that shares its code, weighed in its
# place); nothing where zorq_start_order listed none.
function(zorq_link_in_start_order target program)
  if(NOT TARGET ${program}-start-order)
    return()
  endif()
  set(list ${CMAKE_BINARY_DIR}/${program}.start-order)
  add_dependencies(${target} ${program}-start-order)
  target_link_options(${target} PRIVATE LINKER:--symbol-ordering-file=${list} LINKER:--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list})
endfunction()
