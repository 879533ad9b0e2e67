// libjpeg's error handling as the JPEG decoder and encoder use it: errors jump back to the
// caller's setjmp with the library's message, instead of libjpeg's default of ending the process.
//
// Usage: declare every object with a destructor first, then
//   JpegErrorTrap trap;  info.err = trap.install();  if (setjmp(trap.jump)) { ...trap.message... }
#pragma once

// jpeglib.h needs FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

namespace lv {

struct JpegErrorTrap {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to the trap
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];

  // Formats the current message into the trap and jumps back.
  [[noreturn]] static void leave(j_common_ptr info) {
    auto* trap = reinterpret_cast<JpegErrorTrap*>(info->err);
    info->err->format_message(info, trap->message);
    std::longjmp(trap->jump, 1);
  }

  jpeg_error_mgr* install() {
    jpeg_std_error(&manager);
    manager.error_exit = leave;
    message[0] = '\0';
    return &manager;
  }
};

}  // namespace lv
