# The command bridge, host events, built-in page modules, the local-file protocol, login start and
# the task runtime.
find_package(Threads REQUIRED)

# Bounded reads and atomic replacement of kept files; the host's settings reader and picture
# writer use them too.
add_library(lv_file_io STATIC file_io.cc)
target_include_directories(lv_file_io PUBLIC ${PROJECT_SOURCE_DIR})

# The parts without windows or webviews: message reading, origins, calls and answers, the worker
# pool, path scopes and the login-start entry.
add_library(lv_shell_bridge_base STATIC
  command_message.cc
  invoke.cc
  tasks.cc
  path_scope.cc
  autostart.cc
  modules/fs.cc
)
target_include_directories(lv_shell_bridge_base PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_shell_bridge_base PUBLIC lv_shell_base lv_file_io lv_platform_folders lv_utf8
                      nlohmann_json::nlohmann_json Threads::Threads)

lv_test(shell_bridge_base_test
  command_message_test.cc invoke_test.cc path_scope_test.cc autostart_test.cc modules/fs_test.cc
  file_io_test.cc
  LIBS lv_shell_bridge_base)

# Routing, answers to windows, host events, the built-in modules and the local-file protocol.
add_library(lv_shell_bridge STATIC
  bridge.cc
  events.cc
  asset_protocol.cc
  modules/modules.cc
  modules/fs_module.cc
  modules/dialog_module.cc
  modules/open_module.cc
  modules/window_module.cc
  modules/event_module.cc
)
target_include_directories(lv_shell_bridge PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_shell_bridge PUBLIC lv_shell lv_shell_bridge_base lv_platform_dialogs
  lv_platform_open_with lv_platform_border_hit_test)

# App needs the webview layer at link time.
lv_test(shell_bridge_test asset_protocol_test.cc LIBS lv_shell_bridge lv_platform_webview)

# The message reader under libFuzzer and the sanitizers (clang): -DLV_FUZZ=ON. The sources are
# compiled into the target so that the fuzzer sees their coverage; seeds in bridge_fuzz_corpus/.
if(LV_FUZZ)
  add_executable(bridge_fuzz bridge_fuzz.cc command_message.cc invoke.cc tasks.cc)
  target_include_directories(bridge_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(bridge_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(bridge_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(bridge_fuzz PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
endif()
