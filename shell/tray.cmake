# The system tray service: the application's icon with the program's menu and its event handler.
add_library(lv_shell_tray STATIC tray_service.cc)
target_include_directories(lv_shell_tray PUBLIC ${PROJECT_SOURCE_DIR})
# The shell's App needs the webview layer at link time.
target_link_libraries(lv_shell_tray PUBLIC lv_shell lv_platform_webview lv_platform_tray)

lv_test(tray_service_test tray_service_test.cc LIBS lv_shell_tray lv_platform_tray_fake)
