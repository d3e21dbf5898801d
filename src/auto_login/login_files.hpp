#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auto_login/login_record.hpp"
#include "common/game_folder.hpp"
#include "common/result.hpp"
#include "common/secret_text.hpp"

namespace zarn::auto_login {

inline constexpr std::string_view SAVED_LOGIN_FILE = "saved_login.dat";
inline constexpr std::string_view AUTO_LOGIN_FILE = "auto_login.dat";

// Both files hold a password, so they are readable by the current user account only.
[[nodiscard]] Status write_saved_login_file(const GameFolder& game_folder,
                                            std::string_view username, const SecretText& password);
[[nodiscard]] Status write_auto_login_file(const GameFolder& game_folder, std::string_view username,
                                           const SecretText& password,
                                           std::optional<std::int32_t> character_id,
                                           std::optional<std::string> character_name,
                                           std::optional<std::uint32_t> channel);

// The saved-login record, unprotected (or unscrambled when the file has the older form);
// none when there is no file.
[[nodiscard]] Result<std::optional<Bytes>> read_saved_login_record(const GameFolder& game_folder);

// A missing file is no error; only a deletion prints its line.
[[nodiscard]] Status clear_saved_login_file(const GameFolder& game_folder);
[[nodiscard]] Status clear_auto_login_file(const GameFolder& game_folder);

}  // namespace zarn::auto_login
