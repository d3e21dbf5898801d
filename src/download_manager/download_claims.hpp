#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/cancellation.hpp"
#include "common/result.hpp"

namespace zarn::download_manager {

// A game file that one download works on: its target and every temporary file derived from
// it belong to the holder until the claim is dropped, so two runs at once never write the
// same temporary file.
class TargetClaim {
 public:
  TargetClaim(TargetClaim&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
  TargetClaim& operator=(TargetClaim&&) = delete;
  ~TargetClaim();

  // Waits, 500 ms at a time on the injectable clock, while another download holds the
  // target; the waiting run's cancel ends the wait with "Download cancelled".
  [[nodiscard]] static Result<TargetClaim> acquire(const std::filesystem::path& target,
                                                   std::string_view manifest_path,
                                                   const CancellationToken& cancel);

 private:
  explicit TargetClaim(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

}  // namespace zarn::download_manager
