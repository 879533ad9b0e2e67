# The system tray: AppIndicator (StatusNotifierItem with a dbusmenu, XEmbed icon as fall-back).
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)

add_library(lv_platform_tray STATIC linux/tray_appindicator.cc)
target_include_directories(lv_platform_tray PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_platform_tray PUBLIC PkgConfig::GTK3 PRIVATE PkgConfig::APPINDICATOR)

add_library(lv_platform_tray_fake STATIC fake/tray_fake.cc)
target_include_directories(lv_platform_tray_fake PUBLIC ${PROJECT_SOURCE_DIR})
