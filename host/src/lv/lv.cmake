# The settings file, picture download, desktop wallpaper and the wallpaper commands.
# libcurl is opened at the first download (curl_library.cc): only its header is used here.
find_package(CURL REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

add_library(lv_core STATIC
  app_conf.cc
  curl_library.cc
  desktop_wallpaper.cc
  http.cc
  http_body.cc
  http_proxy.cc
  private_address.cc
  download.cc
  settings_file.cc
  wallpaper_commands.cc
  wallpaper_picture.cc
)
target_include_directories(lv_core PUBLIC ${PROJECT_SOURCE_DIR} ${CURL_INCLUDE_DIRS})
target_link_libraries(lv_core PUBLIC lv_pictures lv_file_io lv_platform_folders lv_utf8 lv_platform_wallpaper nlohmann_json::nlohmann_json PkgConfig::GIO ${CMAKE_DL_LIBS})

lv_test(app_conf_test app_conf_test.cc LIBS lv_core)
lv_test(settings_file_test settings_file_test.cc LIBS lv_core)
target_compile_definitions(settings_file_test PRIVATE
  LV_SETTINGS_CASES="${CMAKE_CURRENT_SOURCE_DIR}/testdata/settings_cases.json")
lv_test(private_address_test private_address_test.cc LIBS lv_core)
lv_test(desktop_wallpaper_test desktop_wallpaper_test.cc LIBS lv_core lv_platform_wallpaper_fake)

# A small HTTP server on 127.0.0.1 for the tests and the download benchmark.
add_library(lv_test_http_server STATIC http_test_server.cc)
target_include_directories(lv_test_http_server PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_test_http_server PRIVATE lv_http_reason)

lv_test(http_test http_test.cc LIBS lv_core lv_test_http_server)

add_library(lv_test_download_support STATIC download_test_support.cc)
target_link_libraries(lv_test_download_support PUBLIC lv_core lv_test_http_server)
target_compile_definitions(lv_test_download_support PRIVATE LV_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
  LV_CODEC_MODULE="$<TARGET_FILE:lumivane-codecs>")

lv_test(download_test download_test.cc LIBS lv_test_download_support)
lv_test(curl_library_test curl_library_test.cc LIBS lv_test_download_support)
lv_test(wallpaper_commands_test wallpaper_commands_test.cc LIBS lv_test_download_support lv_platform_wallpaper_fake)

# libFuzzer over the settings-file parser; the parser's own source is compiled in so that it carries
# the fuzzer's coverage instrumentation.
if(LV_FUZZ)
  add_executable(app_conf_fuzz app_conf_fuzz.cc app_conf.cc ${PROJECT_SOURCE_DIR}/shell/file_io.cc)
  target_include_directories(app_conf_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(app_conf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(app_conf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(app_conf_fuzz PRIVATE lv_platform_folders lv_utf8 nlohmann_json::nlohmann_json)
endif()
lv_test(wallpaper_picture_test wallpaper_picture_test.cc LIBS lv_core)
