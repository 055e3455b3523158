// The disks of a floppy folder: its folders, folders of disks and files
// told by their content, and the disks inside its archives.
#include "platform/machine/diskscan.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/disk/archive.h"
#include "platform/disk/flux.h"
#include "platform/disk/image.h"

namespace {

// One disk found, before the list is put in name order.
struct Found {
  std::string name;
  DiskSource source;
  uint32_t part = 0;   // k for disk k (from 1) of an image file of several
};

bool ends_with(const std::string& name, const char* ext) {
  const size_t n = std::char_traits<char>::length(ext);
  return name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

// Bears an image name (not an archive's).
bool image_named(const std::string& name) {
  static const char* const kMore[] = {".2hd", ".2dd", ".hd4", ".hd5", ".hd9", ".dd6", ".dd9",
                                      ".d77", ".dim", ".dcp", ".dcu", ".dip", ".fim", ".dsk",
                                      ".scp", ".hfe"};
  if (image_name_is_image(name.c_str())) return true;
  for (const char* ext : kMore)
    if (ends_with(name, ext)) return true;
  return false;
}

bool is_id_file(const std::string& name) { return strcasecmp(name.c_str(), "KMADSKNO.TXT") == 0; }

// A host file that bears no image name is a disk when its content is a
// container this machine reads (sector images up to IMAGE_MAX_BYTES).
bool host_content_is_disk(const std::string& path, const struct stat& st) {
  if (uint64_t(st.st_size) > IMAGE_MAX_BYTES) return false;
  DiskImage image;
  return image_open(path.c_str(), &image) == IMAGE_OK;
}

struct HostEntry {
  std::string name;
  bool dir = false;
  struct stat st = {};
};

// The entries of a host folder in byte order: folders (not symlinks, which
// could lead out of it) and regular files (a symlink to one counts as the
// file: its bytes are only read).
std::vector<HostEntry> host_entries(const std::string& folder, DiskScanSeen* seen) {
  std::vector<HostEntry> out;
  if (seen) seen->folders.push_back(folder);
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    HostEntry h;
    h.name = e->d_name;
    if (h.name == "." || h.name == "..") continue;
    const std::string path = folder + "/" + h.name;
    struct stat ls;
    if (lstat(path.c_str(), &ls) != 0) continue;
    if (seen && S_ISLNK(ls.st_mode)) seen->links = true;
    if (S_ISDIR(ls.st_mode)) {
      h.dir = true;
      h.st = ls;
    } else if (stat(path.c_str(), &h.st) != 0 || !S_ISREG(h.st.st_mode)) {
      // A dangling link or a special file: a disk of the list when it bears
      // an image name (it then says why it does not read), else passed over.
      if (!image_named(h.name)) continue;
      h.st = ls;
    }
    out.push_back(std::move(h));
  }
  closedir(d);
  std::sort(out.begin(), out.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  return out;
}

// ------------------------------------------------------------ archives

// The members of an archive as a tree of folders.
struct Node {
  std::map<std::string, Node> dirs;
  std::map<std::string, const ArchiveMember*> files;
};

Node tree_of(const std::vector<ArchiveMember>& members) {
  Node root;
  for (const ArchiveMember& m : members) {
    Node* at = &root;
    size_t i = 0;
    for (size_t j; (j = m.path.find('/', i)) != std::string::npos; i = j + 1)
      at = &at->dirs[m.path.substr(i, j - i)];
    const std::string last = m.path.substr(i);
    if (m.dir)
      at->dirs[last];
    else
      at->files[last] = &m;
  }
  return root;
}

// A member read in the second pass whose content is a disk image (its
// data is let go at once).
bool content_is_image(ArchiveMember* m) {
  DiskImage image;
  const std::string name = m->path.substr(m->path.rfind('/') + 1);
  const bool is = image_open_bytes(m->bytes.data(), m->bytes.size(), name.c_str(), &image) == IMAGE_OK;
  m->bytes = std::vector<uint8_t>();
  return is;
}

bool holds_id_file(const Node& n) {
  for (const auto& [name, m] : n.files)
    if (is_id_file(name)) return true;
  return false;
}

struct ArchiveScan {
  std::string host_path;    // the archive
  std::string shown;        // its name, the first part of its disks' names
  std::vector<Found>* found;
  int* others;
  const std::set<std::string>* by_content;   // members without an image name that are images

  // A member is a disk image: by its name, or by its content.
  bool member_is_image(const std::string& name, const ArchiveMember& m) const {
    return image_named(name) || by_content->count(m.path) > 0;
  }

  void image(const std::string& path) {
    Found f;
    f.name = archive_name_is_bare_gz(shown) ? path : shown + "/" + path;
    f.source.archive = host_path;
    f.source.member = path;
    found->push_back(std::move(f));
  }
  void folder(const std::string& path) {
    Found f;
    f.name = shown + "/" + path;
    f.source.archive = host_path;
    f.source.member = path;
    f.source.folder = true;
    found->push_back(std::move(f));
  }
  // The files of a folder of disks (or of the archive's root): images are
  // disks, the rest is counted.
  bool images(const Node& n, const std::string& prefix, bool count_others) {
    bool any = false;
    for (const auto& [name, m] : n.files) {
      if (member_is_image(name, *m)) {
        image(prefix + name);
        any = true;
      } else if (count_others) {
        (*others)++;
      }
    }
    return any;
  }
  bool holds_images(const Node& n) {
    for (const auto& [name, m] : n.files)
      if (member_is_image(name, *m)) return true;
    return false;
  }
  // The archive's root, or the one folder that holds the whole archive.
  void root(const Node& n, const std::string& prefix, bool may_descend) {
    if (may_descend && n.files.empty() && n.dirs.size() == 1 && !holds_id_file(n.dirs.begin()->second) &&
        !holds_images(n.dirs.begin()->second)) {
      root(n.dirs.begin()->second, prefix + n.dirs.begin()->first + "/", false);
      return;
    }
    images(n, prefix, true);
    for (const auto& [name, sub] : n.dirs) {
      const std::string path = prefix + name;
      if (!holds_id_file(sub) && holds_images(sub))
        images(sub, path + "/", true);   // a folder of disks
      else
        folder(path);                    // a disk's files
    }
  }
};

// The members whose content must be read to tell whether they are images:
// files without an image name outside the folders that hold an ID file.
std::set<std::string> to_read(const std::vector<ArchiveMember>& members) {
  std::set<std::string> id_folders, read;
  for (const ArchiveMember& m : members) {
    const size_t slash = m.path.rfind('/');
    if (!m.dir && is_id_file(slash == std::string::npos ? m.path : m.path.substr(slash + 1)))
      id_folders.insert(slash == std::string::npos ? "" : m.path.substr(0, slash));
  }
  for (const ArchiveMember& m : members) {
    if (m.dir || image_named(m.path)) continue;
    bool in_disk = false;
    for (size_t i = m.path.find('/'); i != std::string::npos; i = m.path.find('/', i + 1))
      if (id_folders.count(m.path.substr(0, i))) in_disk = true;
    if (!in_disk && !id_folders.count("")) read.insert(m.path);
  }
  return read;
}

// One pass over an archive's members (archive_members on its file or its bytes).
using ArchivePass = std::function<int(const ArchiveWant& want, uint64_t cap, std::vector<ArchiveMember>* out,
                                      std::string* why, const ArchiveSeen& seen)>;

// The disks of one archive; none: the archive is an entry that is no disk.
void scan_archive(const ArchivePass& pass, const std::string& host_path, const std::string& shown,
                  std::vector<Found>* found, int* others) {
  std::vector<ArchiveMember> members;
  std::string why;
  std::set<std::string> by_content;
  int rc = pass(nullptr, 0, &members, &why, nullptr);
  if (rc == ARCHIVE_OK) {
    const std::set<std::string> wanted = to_read(members);
    if (!wanted.empty())
      rc = pass([&](const ArchiveMember& m) { return wanted.count(m.path) > 0; }, IMAGE_MAX_BYTES, &members, &why,
                [&](ArchiveMember* m) {
                  if (content_is_image(m)) by_content.insert(m->path);
                });
  }
  const size_t before = found->size();
  if (rc == ARCHIVE_OK) {
    ArchiveScan scan{host_path, shown, found, others, &by_content};
    scan.root(tree_of(members), "", true);
    if (found->size() == before) why = "no disk in the archive";
  }
  if (found->size() == before) {
    Found f;
    f.name = shown;
    f.source.archive = host_path;
    f.source.no_disk = why;
    found->push_back(std::move(f));
  }
}

ArchivePass file_pass(const std::string& path) {
  return [path](const ArchiveWant& want, uint64_t cap, std::vector<ArchiveMember>* out, std::string* why,
                const ArchiveSeen& seen) { return archive_members(path, want, cap, out, why, seen); };
}

// ------------------------------------------------------------ host folders

// A host folder, or an image file: an image file of several disks (D88
// disks one after the other) is one disk per disk of the file, named
// "NAME#1", "NAME#2", ...; anything else is one disk of its own name.
void host_disk(const std::string& name, const std::string& image_path, std::vector<Found>* found) {
  const uint32_t count = image_path.empty() ? 1 : image_disk_count(image_path.c_str());
  for (uint32_t k = 1; k <= count; k++) {
    Found f;
    f.name = count > 1 ? name + "#" + std::to_string(k) : name;
    f.part = count > 1 ? k : 0;
    found->push_back(std::move(f));
  }
}

// A file of the floppy folder (or of a folder of disks, `prefix` its name
// and "/"): a disk, the disks of an archive, or counted.
void host_file(const std::string& folder, const std::string& prefix, const HostEntry& e,
               bool open_archives, std::vector<Found>* found, int* others) {
  const std::string path = folder + "/" + e.name;
  if (open_archives && archive_name_is_archive(e.name) && S_ISREG(e.st.st_mode)) {
    scan_archive(file_pass(path), path, prefix + e.name, found, others);
  } else if (image_named(e.name) || (S_ISREG(e.st.st_mode) && host_content_is_disk(path, e.st))) {
    host_disk(prefix + e.name, path, found);
  } else {
    (*others)++;
  }
}

void finish(std::vector<Found>* found, DriveConfig* d) {
  std::stable_sort(found->begin(), found->end(),
                   [](const Found& a, const Found& b) { return a.name < b.name; });
  for (Found& f : *found) {
    d->disks.push_back(std::move(f.name));
    d->sources.push_back(std::move(f.source));
    d->disk_part.push_back(f.part);
  }
}

}  // namespace

void diskscan_folder(const std::string& folder, DriveConfig* d, DiskScanSeen* seen) {
  std::vector<Found> found;
  // A folder asked whether it holds KryoFlux streams is read too.
  auto is_stream_folder = [seen](const std::string& path) {
    if (seen) seen->folders.push_back(path);
    return flux_is_stream_folder(path.c_str());
  };
  for (const HostEntry& e : host_entries(folder, seen)) {
    if (!e.dir) {
      host_file(folder, "", e, true, &found, &d->other_files);
      continue;
    }
    // A folder of KryoFlux streams is one (flux) disk; a folder without an
    // ID file that holds images or such folders is a folder of disks.
    const std::string sub = folder + "/" + e.name;
    if (is_stream_folder(sub)) {
      host_disk(e.name, "", &found);
      continue;
    }
    std::vector<HostEntry> inside = host_entries(sub, seen);
    bool id = false;
    for (const HostEntry& i : inside)
      if (!i.dir && is_id_file(i.name)) id = true;
    std::vector<Found> images;
    int others = 0;
    if (!id)
      for (const HostEntry& i : inside) {
        if (!i.dir)
          host_file(sub, e.name + "/", i, false, &images, &others);
        else if (is_stream_folder(sub + "/" + i.name))
          host_disk(e.name + "/" + i.name, "", &images);
      }
    if (images.empty()) {
      host_disk(e.name, "", &found);
    } else {
      d->other_files += others;
      for (Found& f : images) found.push_back(std::move(f));
    }
  }
  finish(&found, d);
}

void diskscan_archive(const std::string& archive, DriveConfig* d) {
  std::vector<Found> found;
  scan_archive(file_pass(archive), archive, archive.substr(archive.rfind('/') + 1), &found, &d->other_files);
  finish(&found, d);
}

void diskscan_archive_bytes(const uint8_t* data, size_t size, const std::string& name, DriveConfig* d) {
  std::vector<Found> found;
  const ArchivePass pass = [&](const ArchiveWant& want, uint64_t cap, std::vector<ArchiveMember>* out,
                               std::string* why, const ArchiveSeen& seen) {
    return archive_members_bytes(data, size, name, want, cap, out, why, seen);
  };
  scan_archive(pass, name, name, &found, &d->other_files);
  finish(&found, d);
}

void diskscan_image(const std::string& image, DriveConfig* d) {
  std::vector<Found> found;
  host_disk(image.substr(image.rfind('/') + 1), image, &found);
  finish(&found, d);
}

bool disk_name_is_said(const std::string& name) {
  return image_named(name) || archive_name_is_archive(name);
}
