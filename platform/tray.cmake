# The system tray: a StatusNotifier item of our own with a dbusmenu, and an XEmbed icon where only
# an XEmbed tray runs. Xlib reads the owner of the XEmbed tray selection.
pkg_check_modules(DBUSMENU REQUIRED IMPORTED_TARGET dbusmenu-glib-0.4)
pkg_check_modules(TRAY_X11 REQUIRED IMPORTED_TARGET x11)

add_library(lv_platform_tray STATIC linux/tray_linux.cc linux/tray_sni.cc linux/tray_menu.cc
                                    linux/tray_xembed.cc linux/tray_host.cc)
target_include_directories(lv_platform_tray PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_platform_tray PUBLIC PkgConfig::GTK3 PRIVATE PkgConfig::DBUSMENU PkgConfig::TRAY_X11)

add_library(lv_platform_tray_fake STATIC fake/tray_fake.cc)
target_include_directories(lv_platform_tray_fake PUBLIC ${PROJECT_SOURCE_DIR})

lv_test(tray_host_test linux/tray_host_test.cc LIBS lv_platform_tray PkgConfig::TRAY_X11)
