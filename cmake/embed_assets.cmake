# The interface bundle (Vite output in ui/dist) compressed into a generated C++ table, linked into
# the desktop host as tavrin_embedded_assets. Without ui/dist the build carries a placeholder page.
set(TAVRIN_UI_DIST "${CMAKE_SOURCE_DIR}/ui/dist" CACHE PATH "Interface bundle embedded into the desktop host")
set(_embed_placeholder_root "${CMAKE_SOURCE_DIR}/host/assets/placeholder")

# CONFIGURE_DEPENDS: a new bundle (new hashed names) or a bundle appearing later re-runs the glob.
file(GLOB_RECURSE _embed_files CONFIGURE_DEPENDS RELATIVE "${TAVRIN_UI_DIST}" "${TAVRIN_UI_DIST}/*")
list(FILTER _embed_files EXCLUDE REGEX "(^|/)\\.")
list(FILTER _embed_files EXCLUDE REGEX "\\.map$")
if(_embed_files AND EXISTS "${TAVRIN_UI_DIST}/index.html")
  set(_embed_root "${TAVRIN_UI_DIST}")
  set(_embed_placeholder 0)
  list(SORT _embed_files)
else()
  message(WARNING "Interface bundle not found at ${TAVRIN_UI_DIST}: the desktop host embeds a placeholder "
                  "page instead (build the interface with `npx vite build`, or run `make build`).")
  set(_embed_root "${_embed_placeholder_root}")
  set(_embed_placeholder 1)
  set(_embed_files index.html)
endif()

set(_embed_inputs "")
foreach(f IN LISTS _embed_files)
  list(APPEND _embed_inputs "${_embed_root}/${f}")
endforeach()

add_executable(embed_assets "${CMAKE_SOURCE_DIR}/host/assets/embed_assets.cpp")
target_link_libraries(embed_assets PRIVATE ZLIB::ZLIB)

set(_embed_output "${CMAKE_BINARY_DIR}/generated/embedded_assets_table.cpp")
add_custom_command(
  OUTPUT "${_embed_output}"
  COMMAND embed_assets "${_embed_output}" "${_embed_root}" ${_embed_placeholder} ${_embed_files}
  DEPENDS embed_assets ${_embed_inputs}
  COMMENT "Embedding the interface bundle (${_embed_root})"
  VERBATIM)

add_library(tavrin_embedded_assets STATIC "${_embed_output}")
target_include_directories(tavrin_embedded_assets PUBLIC ${CMAKE_SOURCE_DIR})
