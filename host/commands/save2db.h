// save2db: appends one text and a line feed to an existing text file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lv::host {

// The file save2db appends to: $LUMIVANE_DB_FILE when set and not empty, otherwise "lv.db" in the
// application folder `app_dir`. The command never creates it.
std::filesystem::path db_file_path(const std::filesystem::path& app_dir);

// Prints "save2db..." on the standard output, then appends the bytes of `data` as received and one
// line feed (byte 10) to the existing file `db_file`. The file is never created: when it cannot be
// opened, or the write fails, "Couldn't write to file: <reason>" goes to the error output and the
// file is left as it was found. Never fails otherwise; the caller answers null either way.
void save2db(const std::filesystem::path& db_file, const std::string& data);

}  // namespace lv::host
