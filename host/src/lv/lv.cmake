# The settings file, picture download, desktop wallpaper and the wallpaper commands.
find_package(CURL REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

add_library(lv_core STATIC
  app_conf.cc
  desktop_wallpaper.cc
  http.cc
  http_proxy.cc
)
target_include_directories(lv_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_core PUBLIC lv_platform_folders lv_platform_wallpaper nlohmann_json::nlohmann_json CURL::libcurl PkgConfig::GIO)

lv_test(app_conf_test app_conf_test.cc LIBS lv_core)
lv_test(desktop_wallpaper_test desktop_wallpaper_test.cc LIBS lv_core lv_platform_wallpaper_fake)

# A small HTTP server on 127.0.0.1 for the tests and the download benchmark.
add_library(lv_test_http_server STATIC http_test_server.cc)
target_include_directories(lv_test_http_server PUBLIC ${PROJECT_SOURCE_DIR})

lv_test(http_test http_test.cc LIBS lv_core lv_test_http_server)
