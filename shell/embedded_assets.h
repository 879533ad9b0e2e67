// The web build compiled into the program (generated at build time by tools/embed_web).
#pragma once

#include "shell/app_context.h"

namespace lv::embedded {

// Every file of the web build with the pages' script hashes; empty when the program was built
// without the web build.
shell::EmbeddedAssets web_assets();

}  // namespace lv::embedded
