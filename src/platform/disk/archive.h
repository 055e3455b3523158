// Archives that hold disks (a .zip, .7z, .lzh, .tar, .tar.gz of disk images
// or of disk folders, or one image compressed as a bare .gz), read with
// libarchive. Only the members' names and data are taken: nothing here ever
// makes a host path from a member's name. Names are cleaned first: "./"
// and leading "/" go, a name with a "." or ".." component, an empty
// component or a NUL is passed over, so a member is always a plain path
// below the archive's root. A bare .gz has one member, named as the archive
// without ".gz". The module keeps no global state.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum {
  ARCHIVE_OK = 0,
  ARCHIVE_UNREADABLE = 1,   // the file is no archive libarchive reads, or breaks off; `why` says so
};

struct ArchiveMember {
  std::string path;            // cleaned, '/' separated, no trailing '/'
  bool dir = false;            // a folder (also implied by the paths below it)
  uint64_t size = 0;           // bytes, as the archive says (0 when unknown)
  int64_t mtime = 0;           // host time of its last write
  uint32_t mode = 0;           // its permission bits (0 when the archive keeps none)
  bool read = false;           // `bytes` holds its data
  bool too_large = false;      // its data is larger than the cap: not read
  std::vector<uint8_t> bytes;
};

// Which members to read: true for a member whose data is wanted (it is
// called with path, dir, size and mtime set).
using ArchiveWant = std::function<bool(const ArchiveMember&)>;
// Called for each member whose data was read, right after: it may take the
// data away (clear `bytes`), so that a long archive is not held whole.
using ArchiveSeen = std::function<void(ArchiveMember*)>;

// Lists the archive at host_path in archive order, reading the data of the
// members `want` asks for (up to `cap` bytes each; a larger one is marked
// too_large and left unread). ARCHIVE_OK, or ARCHIVE_UNREADABLE with *why
// (the members read before the break are in *out).
int archive_members(const std::string& host_path, const ArchiveWant& want, uint64_t cap,
                    std::vector<ArchiveMember>* out, std::string* why, const ArchiveSeen& seen = nullptr);
// The same for an archive in memory; `name` tells a bare .gz.
int archive_members_bytes(const uint8_t* data, size_t size, const std::string& name,
                          const ArchiveWant& want, uint64_t cap, std::vector<ArchiveMember>* out,
                          std::string* why, const ArchiveSeen& seen = nullptr);

// True when the file name ends (any case) in .zip, .7z, .lzh, .lha, .tar,
// .tgz or .gz.
bool archive_name_is_archive(const std::string& name);
// True for a name ending in .gz that is no .tar.gz: one compressed file.
bool archive_name_is_bare_gz(const std::string& name);
// A member's path cleaned as above: true with *clean, false when it is to
// be passed over.
bool archive_clean_path(const std::string& path, std::string* clean);
