# The embedded front end. Included by desktop/CMakeLists.txt after the
# quorvane_desktop_support library is defined: runs the asset-table generator over the
# page build (desktop/ui/dist) at build time and adds what it writes to the
# library. Without a page build (a native-only build) a placeholder page is
# embedded instead, so the executable still builds and serves something.

set(QUORVANE_APP_VERSION "${PROJECT_VERSION}" CACHE STRING
    "Version text the application context parses at start-up")
set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/src/app_context/context.cpp"
             APPEND PROPERTY COMPILE_DEFINITIONS "QUORVANE_APP_VERSION=\"${QUORVANE_APP_VERSION}\"")

set(quorvane_ui_dist "${CMAKE_CURRENT_SOURCE_DIR}/ui/dist")
if(NOT EXISTS "${quorvane_ui_dist}/index.html")
  set(quorvane_ui_dist "${CMAKE_CURRENT_BINARY_DIR}/ui-placeholder")
  file(WRITE "${quorvane_ui_dist}/index.html"
"<!doctype html>
<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quorvane</title>
<script src=\"/window-marker.js\"></script></head>
<body><p>This build of Quorvane was made without its interface. Build desktop/ui and rebuild.</p></body></html>
")
  file(WRITE "${quorvane_ui_dist}/window-marker.js"
"(function(){var m=window.__QUORVANE__;if(m&&typeof m.label==='string')document.documentElement.setAttribute('data-window',m.label);})();
")
endif()

# Re-globbed at every build, so a new page build (new hashed names) re-runs
# the configure step and the generator.
file(GLOB_RECURSE quorvane_ui_files CONFIGURE_DEPENDS "${quorvane_ui_dist}/*")

set(quorvane_asset_args "${quorvane_ui_dist}" "${CMAKE_CURRENT_BINARY_DIR}/generated_assets")
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(APPEND quorvane_asset_args --skip-maps)  # source maps stay out of release builds
endif()

set(quorvane_asset_outputs
    "${CMAKE_CURRENT_BINARY_DIR}/generated_assets/assets_blob.S"
    "${CMAKE_CURRENT_BINARY_DIR}/generated_assets/assets_table.cpp")
add_custom_command(
  OUTPUT ${quorvane_asset_outputs}
  COMMAND quorvane_asset_table ${quorvane_asset_args}
  DEPENDS quorvane_asset_table ${quorvane_ui_files}
  COMMENT "Embedding the page build"
  VERBATIM)
target_sources(quorvane_desktop_support PRIVATE ${quorvane_asset_outputs})
