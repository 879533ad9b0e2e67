# The program's command handler (the four commands, the origin rule, the argument error texts).
add_library(lv_host_invoke STATIC invoke_handler.cc)
target_include_directories(lv_host_invoke PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_host_invoke PUBLIC lv_shell_bridge lv_core lv_save2db lv_platform_dialogs)

# lv_shell before the webview layer: App's calls into it are resolved by the later library.
lv_test(invoke_handler_test invoke_handler_test.cc LIBS lv_host_invoke lv_shell lv_platform_webview)
