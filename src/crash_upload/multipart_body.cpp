#include "crash_upload/multipart_body.hpp"

#include <fmt/format.h>

#include <random>

namespace zarn::crash_upload {
namespace {

// Four random 64-bit numbers in lower-case hex, joined by "-".
std::string random_boundary() {
  std::random_device source;
  std::uniform_int_distribution<std::uint64_t> any;
  return fmt::format("{:016x}-{:016x}-{:016x}-{:016x}", any(source), any(source), any(source),
                     any(source));
}

}  // namespace

std::string escape_disposition_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '"':
        out += "%22";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

MultipartBody::MultipartBody() : boundary_(random_boundary()) {}

void MultipartBody::begin_part(std::string_view name) {
  if (open_part_) body_ += "\r\n";
  open_part_ = true;
  body_ += "--" + boundary_ + "\r\n";
  body_ += "Content-Disposition: form-data; name=\"" + escape_disposition_name(name) + "\"";
}

void MultipartBody::add_text(std::string_view name, std::string_view value) {
  begin_part(name);
  body_ += "\r\n\r\n";
  body_.append(value);
}

void MultipartBody::begin_file(std::string_view name, std::string_view file_name,
                               std::string_view content_type) {
  begin_part(name);
  body_ += "; filename=\"" + escape_disposition_name(file_name) + "\"\r\n";
  body_ += "Content-Type: " + std::string(content_type) + "\r\n\r\n";
}

std::string MultipartBody::finish() && {
  if (open_part_) body_ += "\r\n";
  body_ += "--" + boundary_ + "--\r\n";
  return std::move(body_);
}

}  // namespace zarn::crash_upload
