# Embeds the built front end: every file Brotli-compressed into one blob, with a
# generated table and the SHA-256 hashes of the scripts for the page policy.
# The front end's build writes dist/ at the repository root; until it exists
# a small page of our own stands in.
set(ZORQ_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
if(EXISTS ${ZORQ_DIST_DIR}/index.html)
  set(ZORQ_ASSETS_SOURCE_DIR ${ZORQ_DIST_DIR})
else()
  set(ZORQ_ASSETS_SOURCE_DIR ${CMAKE_SOURCE_DIR}/src/window/assets-fallback)
endif()
set(ZORQ_PUBLIC_DIR ${CMAKE_SOURCE_DIR}/frontend/public)
file(GLOB ZORQ_PUBLIC_FILES CONFIGURE_DEPENDS ${ZORQ_PUBLIC_DIR}/*)
message(STATUS "Embedding front-end assets from ${ZORQ_ASSETS_SOURCE_DIR}")

# Re-globbed on every build, so a new front-end build is picked up.
file(GLOB_RECURSE ZORQ_ASSET_FILES CONFIGURE_DEPENDS ${ZORQ_ASSETS_SOURCE_DIR}/*)
file(GLOB ZORQ_DIST_PROBE CONFIGURE_DEPENDS ${ZORQ_DIST_DIR}/index.html)

add_executable(zorq-embed-assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
target_link_libraries(zorq-embed-assets PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

set(ZORQ_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/assets_table.cpp)
set(ZORQ_ASSETS_BIN ${CMAKE_BINARY_DIR}/generated/assets.bin)
add_custom_command(
  OUTPUT ${ZORQ_ASSETS_CPP} ${ZORQ_ASSETS_BIN}
  COMMAND zorq-embed-assets ${ZORQ_ASSETS_SOURCE_DIR} ${ZORQ_PUBLIC_DIR}
          ${ZORQ_ASSETS_CPP} ${ZORQ_ASSETS_BIN}
  DEPENDS zorq-embed-assets ${ZORQ_ASSET_FILES} ${ZORQ_PUBLIC_FILES}
  COMMENT "Compressing front-end assets"
  VERBATIM)
