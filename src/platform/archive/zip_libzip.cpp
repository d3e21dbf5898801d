#include <sys/stat.h>
#include <zip.h>

#include <vector>

#include "platform/archive/zip_archive.hpp"

namespace zarn::platform {

struct ZipArchive::Impl {
  zip_t* archive = nullptr;
  ~Impl() {
    if (archive != nullptr) zip_discard(archive);
  }
};

namespace {

std::string error_text_of(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

bool is_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

Status check_entries(zip_t* archive) {
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name == nullptr) return fail(zip_strerror(archive));
    if (!zip_name_stays_inside(name)) return fail("an entry's name leaves its folder");
    if (is_link(archive, static_cast<zip_uint64_t>(i))) return fail("an entry is a link");
  }
  return {};
}

}  // namespace

bool zip_name_stays_inside(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos)
    return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return fail(error_text_of(&error));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    return fail(error_text_of(&error));
  }
  zip_error_fini(&error);
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  ZARN_TRY_VOID(check_entries(archive));
  return ZipArchive(std::move(impl));
}

Result<ZipEntry> ZipArchive::find(std::string_view name) const {
  std::string wanted(name);
  zip_int64_t index = zip_name_locate(impl_->archive, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return fail(zip_strerror(impl_->archive));
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &stat) != 0)
    return fail(zip_strerror(impl_->archive));
  if ((stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_NAME) == 0)
    return fail("the entry's header is incomplete");
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE)
    return fail("the entry is encrypted");
  if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method != ZIP_CM_STORE &&
      stat.comp_method != ZIP_CM_DEFLATE)
    return fail("the entry's compression is not supported");
  return ZipEntry{stat.name, stat.size};
}

Status ZipArchive::extract(std::string_view name,
                           const std::function<Status(std::string_view)>& write) const {
  std::string wanted(name);
  zip_file_t* file = zip_fopen(impl_->archive, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (file == nullptr) return fail(zip_strerror(impl_->archive));
  std::vector<char> buffer(64 * 1024);
  Status outcome;
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      outcome = fail(zip_file_strerror(file));
      break;
    }
    if (n == 0) break;
    outcome = write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!outcome) break;
  }
  int closed = zip_fclose(file);
  if (outcome && closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    return fail(error_text_of(&error));
  }
  return outcome;
}

}  // namespace zarn::platform
