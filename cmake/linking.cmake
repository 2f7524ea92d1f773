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
