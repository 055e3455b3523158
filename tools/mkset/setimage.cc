/*
 * Turns names of image kinds and floppy layouts into their numbers, builds a disk's files into
 * image bytes, and puts such bytes on the host as one file. The build formats an empty FAT disk in
 * a local writer, adds directories and then files to it, and wraps the finished sectors in the
 * container asked for. Its result is a byte vector, which the save step takes without knowing what
 * it holds. The two steps share no state, so a caller can build several disks before it saves the
 * first. Failures come back as a result code together with a message in `error`.
 */
#include "tools/mkset/setimage.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/base/sjis.h"
#include "platform/disk/fat.h"
#include "platform/disk/fatwrite.h"
#include "platform/disk/imagewrite.h"

namespace {

// Indexed by the SETIMAGE_ kind values, so the order must follow that enum: entry 3 is "d88"
// because SETIMAGE_D88 is 3.
const char* const kind_names[] = {"folder", "raw", "fdi", "d88", "nfd", "nfd1", "fdd",
                                  "dcp", "dim", "d88multi", "scp", "hfe", "kryoflux"};

const FatLayout& fat_layout(int layout) { return layout == SETIMAGE_1440 ? FAT_LAYOUT_1440 : FAT_LAYOUT_2HD; }
const char* layout_text(int layout) { return layout == SETIMAGE_1440 ? "1.44 MB" : "2HD"; }

// Replacing byte for byte keeps the length, so an offset found in the result also fits the
// original path. No Shift-JIS trail byte equals '/', so two-byte characters stay intact.
std::string dos_path(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// Makes the directory and every missing one above it.
int make_dirs(FatWriter* w, const std::string& path, uint16_t date, uint16_t time) {
  // For DATA\S001 the first pass finds the separator at 4 and makes DATA; the second finds none,
  // makes the whole path and ends the loop.
  for (size_t at = 0; at != std::string::npos;) {
    at = path.find('\\', at + 1);
    const std::string dir = path.substr(0, at);
    const int rc = fatw_mkdir(w, dir.c_str(), date, time);
    // A directory that exists already counts as made, since several files may share it.
    if (rc != FATW_OK && rc != FATW_EXISTS) return rc;
  }
  return FATW_OK;
}

}  // namespace

bool setimage_kind(const std::string& name, int* kind) {
  // The bounds are the first and last kind of the enum; a kind added after the last is not found
  // until the bound moves too. An unknown name leaves *kind unchanged.
  for (int k = SETIMAGE_FOLDER; k <= SETIMAGE_KRYOFLUX; k++) {
    if (name == kind_names[k]) return *kind = k, true;
  }
  return false;
}

// Relies on the flux kinds having consecutive values.
bool setimage_is_flux(int kind) { return kind >= SETIMAGE_SCP && kind <= SETIMAGE_KRYOFLUX; }

bool setimage_layout(const std::string& name, int* layout) {
  if (name == "2hd") return *layout = SETIMAGE_2HD, true;
  if (name == "1440") return *layout = SETIMAGE_1440, true;
  return false;
}

const char* setimage_extension(int kind, int layout) {
  switch (kind) {
    case SETIMAGE_RAW: return layout == SETIMAGE_1440 ? ".img" : ".hdm";
    case SETIMAGE_FDI: return ".fdi";
    case SETIMAGE_D88: case SETIMAGE_D88_MULTI: return ".d88";
    case SETIMAGE_NFD: case SETIMAGE_NFD1: return ".nfd";
    case SETIMAGE_FDD: return ".fdd";
    case SETIMAGE_DCP: return ".dcp";
    case SETIMAGE_DIM: return ".dim";
    case SETIMAGE_SCP: return ".scp";
    case SETIMAGE_HFE: return ".hfe";
    default: return "";
  }
}

int setimage_build(int kind, int layout, const std::string& name, const std::vector<std::string>& dirs,
                   const std::vector<SetImageFile>& files, uint16_t date, uint16_t time, uint8_t attr,
                   std::vector<uint8_t>* out, std::string* error) {
  FatWriter w;
  if (fatw_format(&w, fat_layout(layout)) != FATW_OK) {   // the two layouts are sound: never taken
    *error = "cannot lay out the disk";
    return SETIMAGE_FULL;
  }
  const uint32_t cluster = w.layout.sectors_per_cluster * w.layout.bytes_per_sector;
  // Turns a writer error into the message and result code. Call it only with a failure: whatever
  // is not one of the two "full" codes is reported as a bad name.
  auto failed = [&](int rc, const std::string& path, uint64_t size, bool dir) {
    if (rc == FATW_DIR_FULL) {
      *error = "does not fit a " + std::string(layout_text(layout)) + " disk: its root directory holds " +
               std::to_string(w.layout.root_entries) + " entries, no room for " + path;
      return SETIMAGE_FULL;
    }
    if (rc == FATW_DISK_FULL) {
      uint64_t take = 0;   // the files in whole clusters
      // Rounds each file up: with 1024-byte clusters, 1300000 bytes take 1270 clusters, or 1300480
      // bytes, and an empty file takes none. Directories are not counted, so the sum can be below
      // the capacity of a disk that is full.
      for (const SetImageFile& f : files) take += (f.bytes->size() + cluster - 1) / cluster * cluster;
      *error = "does not fit a " + std::string(layout_text(layout)) + " disk: no room for " + path +
               (dir ? " (a directory)" : " (" + std::to_string(size) + " bytes)") + "; the files take " +
               std::to_string(take) + " bytes, the disk holds " + std::to_string(uint64_t(w.cluster_count) * cluster);
      return SETIMAGE_FULL;
    }
    *error = path + " is no name the disk can hold";
    return SETIMAGE_BAD_NAME;
  };
  for (const std::string& d : dirs) {
    const int rc = make_dirs(&w, dos_path(d), date, time);
    if (rc != FATW_OK) return failed(rc, d, 0, true);
  }
  for (const SetImageFile& f : files) {
    const std::string path = dos_path(f.path);
    const size_t slash = path.rfind('\\');
    int rc = slash == std::string::npos ? FATW_OK : make_dirs(&w, path.substr(0, slash), date, time);
    if (rc != FATW_OK) return failed(rc, f.path.substr(0, slash), 0, true);
    // The writer is given a 32-bit size; without this check the cast below would wrap, and a file
    // of 4 GiB plus 10 bytes would go in as 10 bytes.
    if (f.bytes->size() > UINT32_MAX) return failed(FATW_DISK_FULL, f.path, f.bytes->size(), false);
    rc = fatw_add_file(&w, path.c_str(), f.bytes->data(), uint32_t(f.bytes->size()), date, time, attr);
    if (rc != FATW_OK) return failed(rc, f.path, f.bytes->size(), false);
  }
  const ImageGeometry g = fatw_geometry(&w);
  int rc = 0;
  switch (kind) {
    case SETIMAGE_FDI: rc = image_write_fdi(w.image.data(), w.image.size(), g, out); break;
    case SETIMAGE_NFD: rc = image_write_nfd0(w.image.data(), w.image.size(), g, false, out); break;
    case SETIMAGE_NFD1: rc = image_write_nfd(w.image.data(), w.image.size(), g, NfdOptions{}, out); break;
    case SETIMAGE_FDD: rc = image_write_fdd(w.image.data(), w.image.size(), g, FddOptions{}, out); break;
    case SETIMAGE_DCP: rc = image_write_dcp(w.image.data(), w.image.size(), g, false, out); break;
    case SETIMAGE_DIM: rc = image_write_dim(w.image.data(), w.image.size(), g, false, out); break;
    case SETIMAGE_D88:
    case SETIMAGE_D88_MULTI: {
      D88Options options;
      // The name whole, or cut before the character that would cross 16 bytes.
      for (size_t i = 0; i < name.size();) {
        const size_t n = sjis_lead(uint8_t(name[i])) && i + 1 < name.size() ? 2 : 1;
        // With 15 single bytes before a two-byte character, 15 + 2 exceeds 16, so the name ends at
        // 15 bytes rather than with half a character.
        if (i + n > 16) break;
        options.name += name.substr(i, n);
        i += n;
      }
      rc = image_write_d88(w.image.data(), w.image.size(), g, options, out);
      break;
    }
    // Raw and the flux kinds get the bare sectors. The image is moved out, so `w` must not be used
    // for its sectors after this.
    default: *out = std::move(w.image);
  }
  if (rc != 0) {   // both layouts suit every container: never taken
    *error = "the container cannot hold the disk";
    return SETIMAGE_FULL;
  }
  return SETIMAGE_OK;
}

int setimage_save(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  const size_t slash = path.rfind('/');
  // The temporary file shares the target's directory because a rename cannot cross file systems; a
  // path without '/' gives the current directory.
  std::string temp = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".mkset-XXXXXX";
  // Reads errno, so cleanup that runs before it has to save and restore the value.
  auto fail = [&](const std::string& what) {
    *error = path + ": " + what + ": " + std::strerror(errno);
    return SETIMAGE_HOST_ERROR;
  };
  const int fd = mkstemp(temp.data());
  if (fd < 0) return fail("cannot make a temporary file");
  // mkstemp makes the file for its owner alone; an image gets the mode any
  // new file gets.
  const mode_t mask = umask(022);
  // The mask can be read only by setting it, and it belongs to the whole process, so it is put
  // back at once. A mask of 022 then gives the file mode 0644.
  umask(mask);
  const bool made = fchmod(fd, 0666 & ~mask) == 0;
  close(fd);
  if (!made || image_save(temp.c_str(), bytes) != 0) {
    const int e = errno;
    unlink(temp.c_str());
    errno = e;
    return fail("cannot write " + temp);
  }
  // RENAME_NOREPLACE: an image that appeared meanwhile stays as it is (a
  // file system that cannot promise that renames as usual).
  int rc = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) rc = rename(temp.c_str(), path.c_str());
  if (rc != 0) {
    const int e = errno;
    unlink(temp.c_str());
    // Only the no-replace rename is expected to end here: the target's name was taken, and its
    // file is left alone.
    if (e == EEXIST) return *error = path + ": exists already", SETIMAGE_HOST_ERROR;
    errno = e;
    return fail("cannot rename " + temp);
  }
  return SETIMAGE_OK;
}
