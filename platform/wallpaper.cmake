# Desktop wallpaper: one backend per kind of desktop, and an in-memory double for tests.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LV_X11 REQUIRED IMPORTED_TARGET x11 xrandr xcb)

add_library(lv_platform_wallpaper STATIC
  linux/wallpaper_system.cc
  linux/wallpaper_support.cc
  linux/wallpaper_gsettings.cc
  linux/wallpaper_xfce.cc
  linux/wallpaper_x11.cc
  linux/wallpaper_plasma.cc
  linux/wallpaper_lxqt.cc
  linux/wallpaper_sway.cc)
target_include_directories(lv_platform_wallpaper PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_platform_wallpaper PUBLIC PkgConfig::GIO PRIVATE PkgConfig::LV_X11
                      nlohmann_json::nlohmann_json)

add_library(lv_platform_wallpaper_fake STATIC fake/wallpaper_fake.cc)
target_include_directories(lv_platform_wallpaper_fake PUBLIC ${PROJECT_SOURCE_DIR})

lv_test(wallpaper_gsettings_test linux/wallpaper_gsettings_test.cc LIBS lv_platform_wallpaper)
lv_test(wallpaper_pcmanfm_test linux/wallpaper_pcmanfm_test.cc LIBS lv_platform_wallpaper)

# These share the test server's root window and session bus, so they take turns.
function(lv_desktop_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE lv_platform_wallpaper PkgConfig::LV_X11 GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS unit RESOURCE_LOCK lv_desktop_root)
endfunction()
lv_desktop_test(wallpaper_detect_test linux/wallpaper_detect_test.cc)
lv_desktop_test(wallpaper_x11_test linux/wallpaper_x11_test.cc)
lv_desktop_test(wallpaper_xfce_test linux/wallpaper_xfce_test.cc)
