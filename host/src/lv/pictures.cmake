# Pictures: decoding by signature, fitting, the JPEG thumbnail.
pkg_check_modules(LV_PIC_CODECS REQUIRED IMPORTED_TARGET
  spng libjpeg libwebp libwebpdemux libtiff-4 OpenEXR)

set(LV_PICTURES_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/picture.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/picture_save.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/thumbnail.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_dds.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_exr.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_farbfeld.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_ico.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_jpeg.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_png.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_pnm.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_qoi.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_stb.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_tiff.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/decode_webp.cc)

add_library(lv_pictures STATIC ${LV_PICTURES_SOURCES})
target_include_directories(lv_pictures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lv_pictures PUBLIC lv_file_io PRIVATE PkgConfig::LV_PIC_CODECS)

lv_test(lv_pictures_test
  ${CMAKE_CURRENT_SOURCE_DIR}/picture_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/picture_decode_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/thumbnail_test.cc
  LIBS lv_pictures PkgConfig::LV_PIC_CODECS)
target_compile_definitions(lv_pictures_test PRIVATE
  LV_PICTURE_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata/pictures")

# libFuzzer over the decoder and the fitting. The library's sources are compiled into the target
# so that they carry the fuzzer's coverage instrumentation; its seeds are the test pictures
# (picture_fuzz_corpus links to them).
if(LV_FUZZ)
  add_executable(picture_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/picture_fuzz.cc ${LV_PICTURES_SOURCES}
                 ${PROJECT_SOURCE_DIR}/shell/file_io.cc)
  target_include_directories(picture_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(picture_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(picture_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(picture_fuzz PRIVATE PkgConfig::LV_PIC_CODECS)
endif()
