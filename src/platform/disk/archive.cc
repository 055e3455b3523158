// Archives of disks, read with libarchive: the members' cleaned names, their
// kinds, sizes and times, and the data of the members asked for.
#include "platform/disk/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <strings.h>

#include <memory>

namespace {

bool ends_with(const std::string& name, const char* ext) {
  const size_t n = std::char_traits<char>::length(ext);
  return name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

struct Reader {
  archive* a = archive_read_new();
  ~Reader() { archive_read_free(a); }
};

std::string error_of(archive* a, const char* what) {
  const char* e = archive_error_string(a);
  return std::string(what) + (e && *e ? std::string(": ") + e : std::string());
}

// Reads the data of the current member into m (up to cap bytes): ARCHIVE_OK
// (m->too_large when it is larger), or ARCHIVE_UNREADABLE.
int read_data(archive* a, uint64_t cap, ArchiveMember* m, std::string* why) {
  char buf[65536];
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      *why = error_of(a, ("cannot read " + m->path).c_str());
      return ARCHIVE_UNREADABLE;
    }
    if (m->bytes.size() + size_t(n) > cap) {
      m->too_large = true;
      m->bytes.clear();
      m->bytes.shrink_to_fit();
      archive_read_data_skip(a);
      return ARCHIVE_OK;
    }
    m->bytes.insert(m->bytes.end(), buf, buf + n);
  }
  m->read = true;
  if (m->size == 0) m->size = m->bytes.size();
  return ARCHIVE_OK;
}

int members(archive* a, int opened, const std::string& name, const ArchiveWant& want,
            uint64_t cap, std::vector<ArchiveMember>* out, std::string* why, const ArchiveSeen& seen) {
  out->clear();
  if (opened != ARCHIVE_OK) {
    *why = error_of(a, "no archive that can be read");
    return ARCHIVE_UNREADABLE;
  }
  const bool bare = archive_name_is_bare_gz(name);
  const std::string base = name.substr(name.rfind('/') + 1);
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      *why = error_of(a, out->empty() ? "no archive that can be read" : "the archive breaks off");
      return ARCHIVE_UNREADABLE;
    }
    ArchiveMember m;
    const mode_t type = archive_entry_filetype(e);
    if (bare && archive_format(a) == ARCHIVE_FORMAT_RAW) {
      m.path = base.substr(0, base.size() - 3);   // the archive's name without ".gz"
    } else {
      const char* p = archive_entry_pathname(e);
      if (!p || !archive_clean_path(p, &m.path)) continue;
      if (type != AE_IFDIR && type != AE_IFREG && type != 0) continue;   // links, devices
      if (archive_entry_hardlink(e)) continue;
    }
    m.dir = type == AE_IFDIR;
    m.size = archive_entry_size_is_set(e) ? uint64_t(archive_entry_size(e)) : 0;
    m.mtime = archive_entry_mtime_is_set(e) ? int64_t(archive_entry_mtime(e)) : 0;
    m.mode = uint32_t(archive_entry_perm(e));
    if (!m.dir && want && want(m)) {
      if (m.size > cap) {
        m.too_large = true;
      } else if (read_data(a, cap, &m, why) != ARCHIVE_OK) {
        return ARCHIVE_UNREADABLE;
      } else if (m.read && seen) {
        seen(&m);
      }
    }
    out->push_back(std::move(m));
  }
  return ARCHIVE_OK;
}

void support(archive* a, const std::string& name) {
  archive_read_support_filter_all(a);
  archive_read_support_format_all(a);
  // A bare .gz is one compressed file: its data is the member.
  if (archive_name_is_bare_gz(name)) archive_read_support_format_raw(a);
}

}  // namespace

int archive_members(const std::string& host_path, const ArchiveWant& want, uint64_t cap,
                    std::vector<ArchiveMember>* out, std::string* why, const ArchiveSeen& seen) {
  Reader r;
  support(r.a, host_path);
  const int opened = archive_read_open_filename(r.a, host_path.c_str(), 65536);
  return members(r.a, opened, host_path, want, cap, out, why, seen);
}

int archive_members_bytes(const uint8_t* data, size_t size, const std::string& name,
                          const ArchiveWant& want, uint64_t cap, std::vector<ArchiveMember>* out,
                          std::string* why, const ArchiveSeen& seen) {
  Reader r;
  support(r.a, name);
  const int opened = archive_read_open_memory(r.a, data, size);
  return members(r.a, opened, name, want, cap, out, why, seen);
}

bool archive_name_is_archive(const std::string& name) {
  for (const char* ext : {".zip", ".7z", ".lzh", ".lha", ".tar", ".tgz", ".gz"})
    if (ends_with(name, ext)) return true;
  return false;
}

bool archive_name_is_bare_gz(const std::string& name) {
  return ends_with(name, ".gz") && !ends_with(name, ".tar.gz");
}

bool archive_clean_path(const std::string& path, std::string* clean) {
  clean->clear();
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() && (clean->empty() || i > path.size())) continue;   // leading or trailing '/'
    if (part == "." && clean->empty()) continue;                         // "./" at the start
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos ||
        part.find('\\') != std::string::npos)
      return false;
    if (!clean->empty()) *clean += '/';
    *clean += part;
  }
  return !clean->empty();
}
