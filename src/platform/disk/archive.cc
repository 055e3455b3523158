// Archives of disks, read with libarchive: the members' cleaned names, their
// kinds, sizes and times, and the data of the members asked for.
//
// libarchive is loaded at the first archive read, not with the program: it
// brings a dozen libraries of its own (the compressors, libxml2 and ICU),
// whose loading would cost every start of velko and of each velko-lha a
// process runs, and most sets hold no archive.
#include "platform/disk/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <strings.h>

#include <memory>

namespace {

// The library's calls, found once; `ok` false when it cannot be loaded.
struct Lib {
  // Kept apart so that a failed load is remembered and not attempted again at each archive.
  bool tried = false, ok = false;
  // dlsym returns untyped addresses, so each signature here must match the one in the libarchive
  // headers; the compiler cannot check it.
  archive* (*read_new)();
  int (*read_free)(archive*);
  const char* (*error_string)(archive*);
  la_ssize_t (*read_data)(archive*, void*, size_t);
  int (*read_data_skip)(archive*);
  int (*read_next_header)(archive*, archive_entry**);
  int (*format)(archive*);
  int (*read_support_filter_all)(archive*);
  int (*read_support_format_all)(archive*);
  int (*read_support_format_raw)(archive*);
  int (*read_open_filename)(archive*, const char*, size_t);
  int (*read_open_memory)(archive*, const void*, size_t);
  mode_t (*entry_filetype)(archive_entry*);
  const char* (*entry_pathname)(archive_entry*);
  const char* (*entry_hardlink)(archive_entry*);
  int (*entry_size_is_set)(archive_entry*);
  la_int64_t (*entry_size)(archive_entry*);
  int (*entry_mtime_is_set)(archive_entry*);
  time_t (*entry_mtime)(archive_entry*);
  mode_t (*entry_perm)(archive_entry*);
};

// The pointers may be called only after loaded() has returned true; a Reader with a non-null
// handle guarantees that.
Lib g_la;

// F is deduced from the field, which gives the address its type. A missing symbol stores null and
// returns false.
template <typename F>
bool find(void* handle, const char* name, F* fn) {
  *fn = reinterpret_cast<F>(dlsym(handle, name));
  return *fn != nullptr;
}

// The library, loaded at the first call; false when it is not there.
bool loaded() {
  if (g_la.tried) return g_la.ok;
  g_la.tried = true;
  // RTLD_NOW makes unresolved symbols fail here and not in the middle of a read. The handle is
  // never closed, which keeps the stored pointers valid.
  void* h = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
  if (!h) return false;
  // The chain stops at the first missing symbol, so ok is true only when the whole table is
  // filled.
  g_la.ok = find(h, "archive_read_new", &g_la.read_new) && find(h, "archive_read_free", &g_la.read_free) &&
            find(h, "archive_error_string", &g_la.error_string) &&
            find(h, "archive_read_data", &g_la.read_data) &&
            find(h, "archive_read_data_skip", &g_la.read_data_skip) &&
            find(h, "archive_read_next_header", &g_la.read_next_header) &&
            find(h, "archive_format", &g_la.format) &&
            find(h, "archive_read_support_filter_all", &g_la.read_support_filter_all) &&
            find(h, "archive_read_support_format_all", &g_la.read_support_format_all) &&
            find(h, "archive_read_support_format_raw", &g_la.read_support_format_raw) &&
            find(h, "archive_read_open_filename", &g_la.read_open_filename) &&
            find(h, "archive_read_open_memory", &g_la.read_open_memory) &&
            find(h, "archive_entry_filetype", &g_la.entry_filetype) &&
            find(h, "archive_entry_pathname", &g_la.entry_pathname) &&
            find(h, "archive_entry_hardlink", &g_la.entry_hardlink) &&
            find(h, "archive_entry_size_is_set", &g_la.entry_size_is_set) &&
            find(h, "archive_entry_size", &g_la.entry_size) &&
            find(h, "archive_entry_mtime_is_set", &g_la.entry_mtime_is_set) &&
            find(h, "archive_entry_mtime", &g_la.entry_mtime) &&
            find(h, "archive_entry_perm", &g_la.entry_perm);
  return g_la.ok;
}

bool ends_with(const std::string& name, const char* ext) {
  const size_t n = std::char_traits<char>::length(ext);
  // The name must be longer than the extension: "A.GZ" matches ".gz", but a name that is only
  // ".gz" does not.
  return name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

// Owns one libarchive handle and frees it on every return path. Creating it triggers the library
// load; a stays null when the load or the allocation fails. It must not be copied, or the handle
// would be freed twice.
struct Reader {
  archive* a = loaded() ? g_la.read_new() : nullptr;
  ~Reader() {
    if (a) g_la.read_free(a);
  }
};

std::string error_of(archive* a, const char* what) {
  const char* e = g_la.error_string(a);
  return std::string(what) + (e && *e ? std::string(": ") + e : std::string());
}

// Reads the data of the current member into m (up to cap bytes): ARCHIVE_OK
// (m->too_large when it is larger), or ARCHIVE_UNREADABLE.
int read_data(archive* a, uint64_t cap, ArchiveMember* m, std::string* why) {
  char buf[65536];
  for (;;) {
    const la_ssize_t n = g_la.read_data(a, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      *why = error_of(a, ("cannot read " + m->path).c_str());
      return ARCHIVE_UNREADABLE;
    }
    // Checked before the data is added, so bytes never exceeds cap even if the archive gave no
    // size or a wrong one. With a cap of 100000, a first full chunk of 65536 is kept; a second
    // would make 131072, so everything is dropped.
    if (m->bytes.size() + size_t(n) > cap) {
      m->too_large = true;
      m->bytes.clear();
      m->bytes.shrink_to_fit();
      g_la.read_data_skip(a);
      // Too large is no error: read stays false, and the listing goes on with the next member.
      return ARCHIVE_OK;
    }
    m->bytes.insert(m->bytes.end(), buf, buf + n);
  }
  m->read = true;
  // An unknown size is replaced by the number of bytes actually read.
  if (m->size == 0) m->size = m->bytes.size();
  return ARCHIVE_OK;
}

// The loop shared by both entry points: it takes headers in archive order, filters and names each
// member, reads the wanted data and lists the result. The outcome of the open is passed in so that
// its failure is reported here too.
int members(archive* a, int opened, const std::string& name, const ArchiveWant& want,
            uint64_t cap, std::vector<ArchiveMember>* out, std::string* why, const ArchiveSeen& seen) {
  out->clear();
  if (opened != ARCHIVE_OK) {
    *why = error_of(a, "no archive that can be read");
    return ARCHIVE_UNREADABLE;
  }
  const bool bare = archive_name_is_bare_gz(name);
  // Without a '/', rfind gives npos and adding 1 wraps to 0, so the whole name is kept.
  const std::string base = name.substr(name.rfind('/') + 1);
  for (;;) {
    archive_entry* e = nullptr;
    const int r = g_la.read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    // A warning still delivers a usable entry, so only worse results end the listing.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      *why = error_of(a, out->empty() ? "no archive that can be read" : "the archive breaks off");
      return ARCHIVE_UNREADABLE;
    }
    ArchiveMember m;
    const mode_t type = g_la.entry_filetype(e);
    // The format is known only once a header has been read. A .gz that turns out to hold a
    // recognised archive is not raw, and its members are listed under their own names.
    if (bare && g_la.format(a) == ARCHIVE_FORMAT_RAW) {
      m.path = base.substr(0, base.size() - 3);   // the archive's name without ".gz"
    } else {
      const char* p = g_la.entry_pathname(e);
      if (!p || !archive_clean_path(p, &m.path)) continue;
      // Type 0 means the archive gave no kind; such an entry is treated as a file.
      if (type != AE_IFDIR && type != AE_IFREG && type != 0) continue;   // links, devices
      if (g_la.entry_hardlink(e)) continue;
    }
    m.dir = type == AE_IFDIR;
    m.size = g_la.entry_size_is_set(e) ? uint64_t(g_la.entry_size(e)) : 0;
    m.mtime = g_la.entry_mtime_is_set(e) ? int64_t(g_la.entry_mtime(e)) : 0;
    m.mode = uint32_t(g_la.entry_perm(e));
    // An empty want gives a listing without data, and folders are never offered to it.
    if (!m.dir && want && want(m)) {
      // A declared size above the cap saves reading any data; read_data catches the sizes that
      // were not declared.
      if (m.size > cap) {
        m.too_large = true;
      } else if (read_data(a, cap, &m, why) != ARCHIVE_OK) {
        return ARCHIVE_UNREADABLE;
      } else if (m.read && seen) {
        // Runs before the member is moved into out, so whatever the callback clears is gone from
        // the list as well.
        seen(&m);
      }
    }
    out->push_back(std::move(m));
  }
  return ARCHIVE_OK;
}

// Has to run before the archive is opened. The raw format accepts any data, so enabling it for
// other names would make a file that is no archive look like one with a single member.
void support(archive* a, const std::string& name) {
  g_la.read_support_filter_all(a);
  g_la.read_support_format_all(a);
  // A bare .gz is one compressed file: its data is the member.
  if (archive_name_is_bare_gz(name)) g_la.read_support_format_raw(a);
}

}  // namespace

// No library, or no reader: an archive that cannot be read.
static int no_reader(std::vector<ArchiveMember>* out, std::string* why) {
  out->clear();
  *why = g_la.ok ? "no archive that can be read: out of memory" : "no archive that can be read: libarchive.so.13 is not installed";
  return ARCHIVE_UNREADABLE;
}

int archive_members(const std::string& host_path, const ArchiveWant& want, uint64_t cap,
                    std::vector<ArchiveMember>* out, std::string* why, const ArchiveSeen& seen) {
  Reader r;
  if (!r.a) return no_reader(out, why);
  support(r.a, host_path);
  const int opened = g_la.read_open_filename(r.a, host_path.c_str(), 65536);
  return members(r.a, opened, host_path, want, cap, out, why, seen);
}

int archive_members_bytes(const uint8_t* data, size_t size, const std::string& name,
                          const ArchiveWant& want, uint64_t cap, std::vector<ArchiveMember>* out,
                          std::string* why, const ArchiveSeen& seen) {
  Reader r;
  if (!r.a) return no_reader(out, why);
  support(r.a, name);
  // libarchive reads from the caller's buffer without copying it, so data must stay valid until
  // members returns.
  const int opened = g_la.read_open_memory(r.a, data, size);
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

// "./A/B/" becomes "A/B", while "A//B", "A/./B" and "A/../B" are refused, not resolved. On false,
// clean may hold the components accepted so far and must not be used.
bool archive_clean_path(const std::string& path, std::string* clean) {
  clean->clear();
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    i = j + 1;
    // i is already past the end only for the last component, which tells a trailing '/' from an
    // empty component in the middle.
    if (part.empty() && (clean->empty() || i > path.size())) continue;   // leading or trailing '/'
    if (part == "." && clean->empty()) continue;                         // "./" at the start
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos ||
        part.find('\\') != std::string::npos)
      return false;
    if (!clean->empty()) *clean += '/';
    *clean += part;
  }
  // Paths such as "/" or "./" name the archive's root and leave nothing, so they are passed over.
  return !clean->empty();
}
