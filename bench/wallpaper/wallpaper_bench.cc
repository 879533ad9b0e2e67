// The wallpaper benchmark's driver (run.sh): sets one picture as the wallpaper of the desktop the
// environment announces, as a whole process, the way the program does it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/commands/desktop_wallpaper.h"
#include "host/pictures/wallpaper_picture.h"
#include "platform/wallpaper/wallpaper.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PICTURE APP_FOLDER\n", argv[0]);
    return 2;
  }
  lv::platform::configure_system_wallpaper(argv[2], lv::read_wallpaper_picture);
  lv::WallpaperError error;
  if (!lv::set_desktop_wallpaper(lv::platform::system_wallpaper(), argv[1], &error)) {
    std::fprintf(stderr, "error %s\n", lv::describe(error).c_str());
    return 1;
  }
  return 0;
}
