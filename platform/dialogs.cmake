# The open dialog and message box (GTK), and opening with the system's default handler (GIO).
pkg_check_modules(GIO_OPEN REQUIRED IMPORTED_TARGET gio-2.0)
add_library(lv_platform_dialogs STATIC linux/dialogs_gtk.cc linux/open_with_gio.cc)
target_include_directories(lv_platform_dialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_platform_dialogs PUBLIC PkgConfig::GTK3 PkgConfig::GIO_OPEN)
