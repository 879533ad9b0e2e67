# The tray handler: what the tray menu's items do to the application.
add_library(lv_host_tray STATIC tray_handler.cc)
target_include_directories(lv_host_tray PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_host_tray PUBLIC lv_shell lv_shell_tray lv_shell_bridge nlohmann_json::nlohmann_json)

lv_test(tray_handler_test tray_handler_test.cc LIBS lv_host_tray)
