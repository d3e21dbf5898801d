#include "auto_login/login_files.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "common/output.hpp"
#include "platform/data_protection.hpp"
#include "platform/files.hpp"

namespace zarn::auto_login {
namespace {

// A protected login of two 255-byte texts with the system's wrapping around it, many times.
constexpr std::uint64_t MAX_SAVED_LOGIN_BYTES = 65'536;

Status clear_file(const std::filesystem::path& path, std::string_view failure,
                  std::string_view cleared) {
  // A save killed before its rename leaves its temporary, the secret in it, whether or not
  // the file itself is there. They go once the file is gone, so that one written after the
  // file's last save counts too.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    platform::remove_leftover_temporaries(path);
    return {};
  }
  // Only a file is cleared; a folder of that name is left alone and reported.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
    return fail(std::string(failure) + std::make_error_code(std::errc::is_a_directory).message());
  const bool removed = std::filesystem::remove(path, ec);
  platform::remove_leftover_temporaries(path);
  if (!removed && ec) return fail(std::string(failure) + ec.message());
  out::line(cleared);
  return {};
}

}  // namespace

Status write_saved_login_file(const GameFolder& game_folder, std::string_view username,
                              const SecretText& password) {
  auto record = saved_login_record(username, password);
  if (!record) return fail(record.error());
  auto protected_bytes = platform::protect_for_current_user(*record);
  if (!protected_bytes) return fail(protected_bytes.error().with_context("Failed to save login: "));
  if (auto written = platform::write_private_file(game_folder / SAVED_LOGIN_FILE, *protected_bytes);
      !written)
    return fail(written.error().with_context("Failed to save login: "));
  out::line(fmt::format("Login credentials saved for user: {}", username));
  return {};
}

Status write_auto_login_file(const GameFolder& game_folder, std::string_view username,
                             const SecretText& password, std::optional<std::int32_t> character_id,
                             std::optional<std::string> character_name,
                             std::optional<std::uint32_t> channel) {
  AutoLogin login{std::string(username), password, character_id, std::move(character_name),
                  channel};
  auto record = auto_login_record(login);
  if (!record) return fail(record.error());
  if (auto written =
          platform::write_private_file(game_folder / AUTO_LOGIN_FILE, scramble_auto_login(*record));
      !written)
    return fail(written.error().with_context("Failed to save auto-login: "));
  std::string line = fmt::format("Auto-login credentials saved for user: {}", username);
  if (character_id) line += fmt::format(" (character_id={})", *character_id);
  if (auto valid = valid_channel(channel)) line += fmt::format(" (channel={})", *valid);
  out::line(line);
  return {};
}

Result<std::optional<Bytes>> read_saved_login_record(const GameFolder& game_folder) {
  // The game folder is open to other programs: only a regular file with no other name, of a
  // saved login's length, is taken for the saved login.
  auto content = platform::read_launcher_file(game_folder / SAVED_LOGIN_FILE, MAX_SAVED_LOGIN_BYTES,
                                              platform::OtherNames::Refused);
  if (!content) return fail(content.error().with_context("Failed to read saved login: "));
  if (!*content) return std::nullopt;
  auto bytes = platform::text_bytes(**content);
  auto unprotected = platform::unprotect_for_current_user(bytes);
  if (unprotected) return std::optional(std::move(*unprotected));
  auto unscrambled = scramble_saved_login(bytes);
  // Protected data of another account must not pass for an older scrambled login, unless
  // it happens to be laid out exactly like one.
  if (platform::has_protected_form(bytes) && !record_lengths_fill(unscrambled))
    return fail(unprotected.error().with_context("Failed to read saved login: "));
  return std::optional(std::move(unscrambled));
}

Status clear_saved_login_file(const GameFolder& game_folder) {
  return clear_file(game_folder / SAVED_LOGIN_FILE,
                    "Failed to clear saved login: ", "Saved login credentials cleared");
}

Status clear_auto_login_file(const GameFolder& game_folder) {
  return clear_file(game_folder / AUTO_LOGIN_FILE,
                    "Failed to clear auto-login: ", "Auto-login credentials cleared");
}

}  // namespace zarn::auto_login
