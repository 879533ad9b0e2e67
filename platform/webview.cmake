# The webview engine: WebKitGTK for the program, an in-memory fake for tests of the set-up.
pkg_check_modules(WEBKIT2GTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(WEBKIT2GTK_WEBEXT REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)

add_library(lv_platform_webview STATIC
  webview.cc
  linux/sealed_memory.cc
  linux/webview_address.cc
  linux/webview_downloads.cc
  linux/webview_input.cc
  linux/webview_webkit.cc
  linux/webview_window_gtk.cc)
target_include_directories(lv_platform_webview PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_platform_webview PUBLIC PkgConfig::WEBKIT2GTK lv_platform_window lv_platform_folders
                      PRIVATE lv_platform_downloads)

add_library(lv_platform_webview_fake STATIC webview.cc fake/webview_fake.cc)
target_include_directories(lv_platform_webview_fake PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_platform_webview_fake PUBLIC lv_platform_window)

# The web-process extension, loaded by every web process from "webext" next to the program in the
# build tree (lib/lumivane when installed).
add_library(lumivane-webext MODULE linux/webext/webext.cc linux/sealed_memory.cc)
target_include_directories(lumivane-webext PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(lumivane-webext PRIVATE PkgConfig::WEBKIT2GTK_WEBEXT)
set_target_properties(lumivane-webext PROPERTIES
  PREFIX "lib"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/webext
  CXX_VISIBILITY_PRESET hidden)
# It runs inside the engine's own (uninstrumented) processes: never with sanitizers.
if(LV_SANITIZE)
  target_compile_options(lumivane-webext PRIVATE -fno-sanitize=all)
  target_link_options(lumivane-webext PRIVATE -fno-sanitize=all)
endif()
# Whoever links the engine needs the extension built.
add_dependencies(lv_platform_webview lumivane-webext)

lv_test(webview_address_test linux/webview_address_test.cc LIBS lv_platform_webview)
lv_test(sealed_memory_test linux/sealed_memory_test.cc LIBS lv_platform_webview)
