# The system tray: AppIndicator (StatusNotifierItem with a dbusmenu, XEmbed icon as fall-back).
# Xlib reads the owner of the XEmbed tray selection.
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(TRAY_X11 REQUIRED IMPORTED_TARGET x11)

add_library(lv_platform_tray STATIC linux/tray_appindicator.cc linux/tray_host.cc)
target_include_directories(lv_platform_tray PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_platform_tray PUBLIC PkgConfig::GTK3 PRIVATE PkgConfig::APPINDICATOR PkgConfig::TRAY_X11)

add_library(lv_platform_tray_fake STATIC fake/tray_fake.cc)
target_include_directories(lv_platform_tray_fake PUBLIC ${PROJECT_SOURCE_DIR})

lv_test(tray_host_test linux/tray_host_test.cc LIBS lv_platform_tray PkgConfig::TRAY_X11)
