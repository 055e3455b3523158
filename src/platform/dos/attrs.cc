// The DOS attributes: the user.DOSATTRIB codec, and the attribute byte of
// a host file (read-only as its write bits, the other kept bits in the
// extended attribute).
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/base/hostlang.h"
#include "platform/dos/dos.h"
#include "platform/dos/services.h"

namespace {

const char kXattrName[] = "user.DOSATTRIB";
bool g_xattr_warned = false;

void warn_no_xattr(const std::string& host) {
  if (g_xattr_warned) return;
  g_xattr_warned = true;
  std::fprintf(stderr, "velko: %s\n",
               htextf("warning: no extended attributes at %s; only read-only is kept of the DOS "
                      "attributes (a folder on ext4, xfs or btrfs keeps them all)",
                      host_shown_name(host).c_str())
                   .c_str());
}

mode_t current_umask() {
  static bool known = false;
  static mode_t mask = 022;
  if (known) return mask;
  known = true;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned m;
      if (std::sscanf(line, "Umask: %o", &m) == 1) {
        mask = static_cast<mode_t>(m);
        std::fclose(f);
        return mask;
      }
    }
    std::fclose(f);
  }
  mask = umask(022);
  umask(mask);
  return mask;
}

int set_xattr(const std::string& host, uint8_t attr) {
  std::string value = dos_attr_encode(attr);
  int r = value.empty() ? lremovexattr(host.c_str(), kXattrName)
                        : lsetxattr(host.c_str(), kXattrName, value.data(), value.size(), 0);
  if (r == 0) return 0;
  if (errno == ENODATA) return 0;
  if (errno == ENOTSUP) {
    if (!value.empty()) warn_no_xattr(host);
    return 0;
  }
  return DOSERR_ACCESS_DENIED;
}

// Writes the DOS attributes of an existing host file: read-only as the host
// write bits (of files; a directory keeps its bits, as DOS does not stop
}  // namespace

namespace dossvc {

// The DOS attribute byte of an existing host file.
uint8_t read_attr(const std::string& host, const struct stat& st) {
  uint8_t attr = 0;
  char buf[512];
  // An image's entry has no host file: its status alone says read-only.
  ssize_t n = host.empty() ? -1 : lgetxattr(host.c_str(), kXattrName, buf, sizeof buf);
  if (n >= 0) {
    uint8_t a = 0;
    if (dos_attr_decode(buf, static_cast<size_t>(n), &a)) attr = a & DOSATTR_KEPT;
  }
  if ((st.st_mode & 0222) == 0) attr |= DOSATTR_READONLY;
  if (S_ISDIR(st.st_mode)) attr |= DOSATTR_DIRECTORY;
  return attr;
}

bool is_readonly(const std::string& host, const struct stat& st) {
  return read_attr(host, st) & DOSATTR_READONLY;
}

// writing into a read-only directory), the kept bits in user.DOSATTRIB.
// The extended attribute is written while the file is still writable.
int write_attr(const std::string& host, const struct stat& st, uint8_t attr) {
  attr &= DOSATTR_KEPT;
  mode_t mode = st.st_mode & 07777;
  mode_t want = mode;
  if (!S_ISDIR(st.st_mode)) {
    if (attr & DOSATTR_READONLY)
      want = mode & ~0222;
    else if ((mode & 0222) == 0)
      want = mode | 0200 | (0022 & ~current_umask());
  }
  bool gives_write = (want & 0222) && !(mode & 0222);
  if (gives_write && chmod(host.c_str(), want) != 0) return DOSERR_ACCESS_DENIED;
  int rc = set_xattr(host, attr);
  if (rc) return rc;
  if (!gives_write && want != mode && chmod(host.c_str(), want) != 0) return DOSERR_ACCESS_DENIED;
  return 0;
}

int write_attr_fd(int fd, uint8_t attr) {
  const std::string value = dos_attr_encode(attr & ~DOSATTR_READONLY);
  const int r = value.empty() ? fremovexattr(fd, kXattrName)
                              : fsetxattr(fd, kXattrName, value.data(), value.size(), 0);
  if (r == 0 || errno == ENODATA) return 0;
  return errno == ENOTSUP ? DOSERR_INVALID_FUNCTION : DOSERR_ACCESS_DENIED;
}

void attrs_reset() { g_xattr_warned = false; }

}  // namespace dossvc

int dos_host_set_attributes(const std::string& host, uint8_t attr) {
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return DOSERR_FILE_NOT_FOUND;
  return dossvc::write_attr(host, st, attr);
}

std::string dos_attr_encode(uint8_t attr) {
  attr &= DOSATTR_KEPT;
  if (attr == 0) return "";
  // "0x" and the bits in lower-case hex without leading zeros, as "%x"
  // writes them, and the NUL that ends the value.
  static const char kHex[] = "0123456789abcdef";
  std::string value = "0x";
  if (attr >> 4) value += kHex[attr >> 4];
  value += kHex[attr & 0x0F];
  value += '\0';
  return value;
}

namespace {

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Samba's binary DOS attribute blob starting at `start` of the value: the
// NDR form (aligned to 2: uint16 version, uint16 union level = version;
// aligned to 4: the info struct), else the packed form (uint16 version then
// the info struct). Info version 1 starts with the attribute, versions 2-5
// with a flags word and then the attribute.
bool decode_binary(const uint8_t* p, size_t size, size_t start, uint8_t* attr) {
  auto info_attr = [&](uint32_t version, size_t at) {
    size_t off = at + (version == 1 ? 0 : 4);
    if (off + 4 > size) return false;
    *attr = static_cast<uint8_t>(le32(p + off) & DOSATTR_KEPT);
    return true;
  };
  size_t off = (start + 1) & ~static_cast<size_t>(1);
  if (off + 4 <= size) {
    uint32_t version = le16(p + off), level = le16(p + off + 2);
    if (version >= 1 && version <= 5 && level == version &&
        info_attr(version, (off + 4 + 3) & ~static_cast<size_t>(3)))
      return true;
  }
  if (start + 2 <= size) {
    uint32_t version = le16(p + start);
    if (version >= 1 && version <= 5 && info_attr(version, start + 2)) return true;
  }
  return false;
}

}  // namespace

bool dos_attr_decode(const void* data, size_t size, uint8_t* attr) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    uint32_t value = 0;
    size_t i = 2;
    for (; i < size && p[i] != 0; ++i) {
      int c = p[i];
      int digit = std::isdigit(c) ? c - '0'
                  : std::isxdigit(c) ? (std::tolower(c) - 'a' + 10) : -1;
      if (digit < 0 || value > 0xFFFFFFF) return false;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    if (i == 2) return false;
    if (i + 1 < size && decode_binary(p, size, i + 1, attr)) return true;
    *attr = static_cast<uint8_t>(value & DOSATTR_KEPT);
    return true;
  }
  return decode_binary(p, size, 0, attr);
}
