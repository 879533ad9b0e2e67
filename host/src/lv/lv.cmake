# The settings file, picture download, desktop wallpaper and the wallpaper commands.
find_package(CURL REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

add_library(lv_core STATIC
  app_conf.cc
)
target_include_directories(lv_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_core PUBLIC lv_platform_folders nlohmann_json::nlohmann_json)

lv_test(app_conf_test app_conf_test.cc LIBS lv_core)
