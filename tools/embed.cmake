# lv_embed_text(<target> <symbol> <file>): compiles the text of <file> into <target> as
#   extern const std::string_view <symbol>;
# declared in the namespace lv::embedded. The text is taken byte for byte.
function(lv_embed_text target symbol file)
  get_filename_component(abs ${file} ABSOLUTE)
  # Found at configure time, like a missing source file, rather than when the build gets there.
  if(NOT EXISTS ${abs})
    message(FATAL_ERROR "lv_embed_text: no file ${abs}")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cc)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/tools/embed_text.cmake
    DEPENDS ${abs} ${PROJECT_SOURCE_DIR}/tools/embed_text.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()
