# The package is made from this build, so it takes the distribution's
# hardening flags from dpkg-buildflags. Not its optimisation and debug
# choices (the build type has those), its path maps (they hold this clone's
# folder and would make every compile a ccache miss elsewhere) or Ubuntu's
# LTO (it would multiply link time).
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS AND NOT ZORQ_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      continue()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g[0-9]*|f(file|debug|macro)-prefix-map=.*|flto.*|ffat-lto-objects)$")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
endif()

# CI builds: a new warning fails the build instead of scrolling past.
option(ZORQ_WERROR "Treat compiler warnings as errors" OFF)
if(ZORQ_WERROR)
  add_compile_options(-Werror)
endif()
