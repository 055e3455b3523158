#include "platform/dos/diskshare.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/base/fdwrite.h"
#include "platform/base/resets.h"
#include "platform/disk/archive.h"
#include "platform/disk/flux.h"
#include "platform/dos/dirindex.h"
#include "platform/machine/diskhand.h"
#include "platform/machine/diskscan.h"
#include "platform/machine/machine.h"

namespace {

const uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                            IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// What is kept of one floppy drive's listing.
struct Kept {
  std::string path;          // the drive's path it is of ("" none)
  int watch = -1;            // a folder's: the inotify instance over the folders it read
  bool archive = false;      // an archive named as the drive: kept by its stamp alone
  DiskHandStamp stamp;       // the path's when the listing was made
  bool handed = false;       // `block` is current and is handed
  std::string block;         // its lines (diskhand_block)
};

Kept g_kept[26];
int g_fd = -1;               // the memory file of the last text
bool g_stale_text = true;    // a drive's listing changed since it was written

void drop(Kept* k) {
  if (k->watch >= 0) close(k->watch);
  *k = Kept();
  g_stale_text = true;
}

// True when the watches reported anything since they were last read (or
// broke).
bool reported(Kept* k) {
  alignas(struct inotify_event) char buf[4096];
  bool any = false;
  for (;;) {
    const ssize_t n = read(k->watch, buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any || !(n < 0 && errno == EAGAIN);
  }
}

bool current(Kept* k, const std::string& path) {
  DiskHandStamp now;
  if (k->path != path || !diskhand_stamp(path, &now) || !(now == k->stamp)) return false;
  // A folder not handed for want of a watch stays so until its stamp changes.
  return k->archive || k->watch < 0 || !reported(k);
}

// A folder's listing, made with its watches set (see the header).
void list_folder(Kept* k, const std::string& path) {
  // Stamped first: a folder that cannot be handed is not listed again
  // before it changes.
  // A folder of KryoFlux streams is one disk: the child looks at it itself.
  if (!diskhand_stamp(path, &k->stamp) || !dirindex_can_watch(path) || flux_is_stream_folder(path.c_str())) return;
  k->watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (k->watch < 0) return;
  DriveConfig first, second;
  DiskScanSeen seen, again;
  diskscan_folder(path, &first, &seen);
  const std::set<std::string> watched(seen.folders.begin(), seen.folders.end());
  for (const std::string& folder : watched)
    if (inotify_add_watch(k->watch, folder.c_str(), kWatchMask) < 0) return;
  if (!diskhand_stamp(path, &k->stamp)) return;
  diskscan_folder(path, &second, &again);
  if (seen.links || again.links) return;
  for (const std::string& folder : again.folders)
    if (!watched.count(folder)) return;
  if (reported(k)) {
    k->path.clear();   // changed while it was listed: made again for the next child
    return;
  }
  k->block = diskhand_block(path, false, k->stamp, second);
  k->handed = true;
}

void list_archive(Kept* k, const std::string& path) {
  k->archive = true;
  DiskHandStamp after;
  if (!diskhand_stamp(path, &k->stamp)) return;
  DriveConfig d;
  diskscan_archive(path, &d);
  if (!diskhand_stamp(path, &after) || !(after == k->stamp)) {
    k->path.clear();
    return;
  }
  k->block = diskhand_block(path, true, k->stamp, d);
  k->handed = true;
}

void set_inherited(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, on ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC);
}

}  // namespace

std::string diskshare_publish() {
  bool any = false;
  for (int i = 0; i < 26; i++) {
    const DriveConfig& d = machine.drives[i];
    Kept& k = g_kept[i];
    if (d.kind != DRIVE_FLOPPY || d.single_image || d.floppy.empty()) {
      if (!k.path.empty()) drop(&k);
      continue;
    }
    if (!current(&k, d.floppy)) {
      drop(&k);
      k.path = d.floppy;
      struct stat st;
      if (stat(d.floppy.c_str(), &st) == 0 && S_ISREG(st.st_mode) && archive_name_is_archive(d.floppy))
        list_archive(&k, d.floppy);
      else if (stat(d.floppy.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        list_folder(&k, d.floppy);
    }
    any = any || k.handed;
  }
  if (!any) return "";
  if (g_stale_text || g_fd < 0) {
    if (g_fd >= 0) close(g_fd);
    g_fd = memfd_create("velko-diskscan", MFD_CLOEXEC);
    std::string text = diskhand_head();
    for (const Kept& k : g_kept)
      if (k.handed) text += k.block;
    if (g_fd >= 0 && !fd_write_all(g_fd, text)) {
      close(g_fd);
      g_fd = -1;
    }
    g_stale_text = false;
  }
  if (g_fd < 0) {
    g_stale_text = true;
    return "";
  }
  set_inherited(g_fd, true);
  return std::string(kDiskHandVariable) + "=/proc/self/fd/" + std::to_string(g_fd);
}

void diskshare_unpublish() {
  if (g_fd >= 0) set_inherited(g_fd, false);
}

void diskshare_reset_state() {
  for (Kept& k : g_kept) drop(&k);
  if (g_fd >= 0) close(g_fd);
  g_fd = -1;
  g_stale_text = true;
}

RESET_REGISTER(diskshare_reset_state, RESET_STAGE_MACHINE);
