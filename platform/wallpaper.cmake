# Desktop wallpaper: the GNOME-family settings through GIO, and an in-memory double for tests.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

add_library(lv_platform_wallpaper STATIC linux/wallpaper_gsettings.cc)
target_include_directories(lv_platform_wallpaper PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_platform_wallpaper PUBLIC PkgConfig::GIO)

add_library(lv_platform_wallpaper_fake STATIC fake/wallpaper_fake.cc)
target_include_directories(lv_platform_wallpaper_fake PUBLIC ${PROJECT_SOURCE_DIR})

lv_test(wallpaper_gsettings_test linux/wallpaper_gsettings_test.cc LIBS lv_platform_wallpaper)
