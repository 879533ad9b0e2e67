# Pictures: decoding by signature, fitting, the JPEG thumbnail.
pkg_check_modules(LV_PIC_CODECS REQUIRED IMPORTED_TARGET spng libjpeg libwebp libwebpdemux)
# TIFF and OpenEXR are decoded in a module the program opens at the first such picture
# (codec_module.h), so that neither library is loaded when the program starts.
pkg_check_modules(LV_PIC_MODULE_CODECS REQUIRED IMPORTED_TARGET libtiff-4 OpenEXR)

set(LV_PICTURES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/picture.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_common.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_budget.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/area_resample.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/picture_save.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/thumbnail.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_dds.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_farbfeld.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_ico.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_jpeg.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_png.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_pnm.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_qoi.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_stb.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_webp.cc)
set(LV_CODEC_MODULE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_common.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_budget.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_exr.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_tiff.cc)

# Beside the program in the build tree (build/codecs); installed under lib/lumivane/codecs.
add_library(lumivane-codecs MODULE ${LV_CODEC_MODULE_SOURCES}
  ${CMAKE_CURRENT_SOURCE_DIR}/codec_module_entry.cc)
target_include_directories(lumivane-codecs PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(lumivane-codecs PRIVATE PkgConfig::LV_PIC_MODULE_CODECS)
set_target_properties(lumivane-codecs PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/codecs)

add_library(lv_pictures STATIC ${LV_PICTURES_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/codec_loader.cc)
target_include_directories(lv_pictures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_pictures PUBLIC lv_file_io ${CMAKE_DL_LIBS}
  PRIVATE lv_platform_folders PkgConfig::LV_PIC_CODECS)
# Whatever links the decoders can open the module.
add_dependencies(lv_pictures lumivane-codecs)

lv_test(lv_pictures_test
  ${CMAKE_CURRENT_SOURCE_DIR}/picture_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/picture_decode_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/thumbnail_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/codec_module_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/area_resample_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_budget_test.cc
  LIBS lv_pictures PkgConfig::LV_PIC_CODECS)
target_compile_definitions(lv_pictures_test PRIVATE
  LV_PICTURE_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/pictures"
  LV_CODEC_MODULE="$<TARGET_FILE:lumivane-codecs>")

# libFuzzer over the decoder and the fitting. The library's sources are compiled into the target
# so that they carry the fuzzer's coverage instrumentation; its seeds are the test pictures
# (picture_fuzz_corpus links to them).
if(LV_FUZZ)
  add_executable(picture_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/picture_fuzz.cc ${LV_PICTURES_SOURCES}
                 ${CMAKE_CURRENT_SOURCE_DIR}/decode_exr.cc ${CMAKE_CURRENT_SOURCE_DIR}/decode_tiff.cc
                 ${CMAKE_CURRENT_SOURCE_DIR}/codec_linked.cc ${PROJECT_SOURCE_DIR}/shell/file_io.cc)
  target_include_directories(picture_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(picture_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(picture_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(picture_fuzz PRIVATE PkgConfig::LV_PIC_CODECS PkgConfig::LV_PIC_MODULE_CODECS)
endif()
