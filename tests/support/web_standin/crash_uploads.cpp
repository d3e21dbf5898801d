#include "support/web_standin/crash_uploads.hpp"

namespace zarn::test {
namespace {

std::string decode_form_name(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with("%22")) {
      out += '"';
    } else if (rest.starts_with("%0D")) {
      out += '\r';
    } else if (rest.starts_with("%0A")) {
      out += '\n';
    } else {
      out += text[i];
      continue;
    }
    i += 2;
  }
  return out;
}

// The quoted value of `key` in a Content-Disposition line; a raw quote ends it.
std::optional<std::string> quoted_param(std::string_view line, std::string_view key) {
  std::string wanted = "; " + std::string(key) + "=\"";
  auto at = line.find(wanted);
  if (at == std::string_view::npos) return std::nullopt;
  auto start = at + wanted.size();
  auto end = line.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return decode_form_name(line.substr(start, end - start));
}

std::optional<std::string> boundary_of(const RecordedRequest& request) {
  auto type = request.header("content-type");
  constexpr std::string_view KEY = "multipart/form-data; boundary=";
  if (!type || !type->starts_with(KEY)) return std::nullopt;
  return type->substr(KEY.size());
}

// One part between two delimiters: header lines, an empty line, the content.
std::optional<ReceivedPart> parse_part(std::string_view raw, std::string& error) {
  auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    error = "a part has no end of headers";
    return std::nullopt;
  }
  ReceivedPart part;
  std::string_view head = raw.substr(0, head_end);
  part.content = std::string(raw.substr(head_end + 4));
  while (!head.empty()) {
    auto eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    part.header_lines.emplace_back(line);
    if (line.starts_with("Content-Disposition: form-data")) {
      part.name = quoted_param(line, "name").value_or("");
      part.file_name = quoted_param(line, "filename");
    } else if (line.starts_with("Content-Type: ")) {
      part.content_type = std::string(line.substr(14));
    }
    if (eol == std::string_view::npos) break;
    head.remove_prefix(eol + 2);
  }
  if (part.header_lines.empty() || !part.header_lines.front().starts_with("Content-Disposition:"))
    error = "a part does not begin with its Content-Disposition";
  return part;
}

}  // namespace

CrashUpload parse_crash_upload(const RecordedRequest& request) {
  CrashUpload upload{request, {}, {}, {}};
  auto boundary = boundary_of(request);
  if (!boundary) {
    upload.error = "the request is no multipart/form-data with a boundary";
    return upload;
  }
  upload.boundary = *boundary;
  const std::string delimiter = "--" + *boundary;
  std::string_view body = request.body;
  if (!body.starts_with(delimiter + "\r\n")) {
    upload.error = "the body does not begin with the boundary";
    return upload;
  }
  body.remove_prefix(delimiter.size() + 2);
  const std::string next = "\r\n" + delimiter;
  for (;;) {
    auto end = body.find(next);
    if (end == std::string_view::npos) {
      upload.error = "the body has no closing boundary";
      return upload;
    }
    std::string error;
    if (auto part = parse_part(body.substr(0, end), error))
      upload.parts.push_back(std::move(*part));
    if (!error.empty() && !upload.error) upload.error = error;
    body.remove_prefix(end + next.size());
    if (body == "--\r\n") return upload;
    if (!body.starts_with("\r\n")) {
      upload.error = "a boundary is followed by neither a line break nor the end mark";
      return upload;
    }
    body.remove_prefix(2);
  }
}

std::vector<std::pair<std::string, std::string>> CrashUpload::text_fields() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& part : parts)
    if (!part.file_name) out.emplace_back(part.name, part.content);
  return out;
}

std::vector<ReceivedPart> CrashUpload::files() const {
  std::vector<ReceivedPart> out;
  for (const auto& part : parts)
    if (part.file_name) out.push_back(part);
  return out;
}

std::optional<std::string> CrashUpload::field(std::string_view name) const {
  for (const auto& part : parts)
    if (!part.file_name && part.name == name) return part.content;
  return std::nullopt;
}

std::vector<CrashUpload> crash_uploads(const WebStandin& standin) {
  std::vector<CrashUpload> out;
  for (const auto& request : standin.requests())
    if (request.method == "POST" && request.target == CRASH_UPLOAD_PATH)
      out.push_back(parse_crash_upload(request));
  return out;
}

}  // namespace zarn::test
