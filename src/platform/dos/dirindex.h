// The case-insensitive look-up of a host folder: an index of the folder's
// entries by their case-folded DOS names, built once by reading the folder
// and kept current by the machine's own creates, renames and deletes, so a
// name that is not there costs no reading of the folder.
//
// A change made from outside the machine (a child program, the user in
// another window) must be seen. An index is therefore watched: the kernel
// reports every entry that appears, goes or is renamed in the folder
// (inotify), dirindex_sync reads those reports, and a report that is not one
// of the machine's own changes drops the index, which is read again at its
// next use. Such an index answers a look-up with no host call at all, and
// tells a folder on the way from a file without one. Where no watch can be
// had (the host's limit of watches, a network file system, whose other
// clients' changes no watch sees), the index is stamped instead: each
// look-up checks the folder's change and modification times (and its
// identity) first.
#pragma once
#include <string>
#include <vector>

// True when changes in the folder are reported to a watch on this host
// (not so on a network file system, whose other clients change it unseen).
bool dirindex_can_watch(const std::string& folder);
// Takes in what the watches saw since the last call (one host call when
// nothing changed); within a DOS call (dirindex_begin_operation to
// dirindex_end_operation) once, and again after a key was taken (a critical
// error answered): its later look-ups see what its first one saw.
// host_path_resolve calls it before its look-ups.
void dirindex_sync();
// The entry of `folder` for a DOS component: its mapped host name `mapped`
// when the folder has that entry, else the first in byte order of the
// entries whose DOS name, case-folded (dos_fold_case), is `folded`. From a
// watched index, with no host call: 1 found (*entry; *type the DT_ value of
// the folder's listing, DT_UNKNOWN when it did not say), 0 none. -1 when the
// folder has no watched index: the caller looks for `mapped` itself and asks
// dirindex_find on a miss.
int dirindex_lookup(const std::string& folder, const std::string& mapped,
                    const std::string& folded, std::string* entry, unsigned char* type);
// The same from a stamped index (the folder's times checked first): the
// first in byte order whose DOS name folds to `folded`. 1 found (*entry set),
// 0 none, -1 the folder cannot be read.
int dirindex_find(const std::string& folder, const std::string& folded, std::string* entry);
// A DOS call begins (or tries again after a critical error): the watches
// are read again, and a change of the machine's own is taken into a stamped
// index only when the index was checked earlier in the same call.
void dirindex_begin_operation();
// The DOS call has ended: a look-up outside one reads the watches each time.
void dirindex_end_operation();
// The machine made the entry `name` in `folder` (a file or a directory), or
// removed it.
void dirindex_added(const std::string& folder, const std::string& name, bool is_dir);
void dirindex_removed(const std::string& folder, const std::string& name, bool is_dir);
// The same for a whole host path ("FOLDER/NAME"), and a rename.
void dirindex_path_added(const std::string& host_path, bool is_dir);
void dirindex_path_removed(const std::string& host_path, bool is_dir);
void dirindex_path_renamed(const std::string& from, const std::string& to, bool is_dir);
// A child run of the machine's LHA (velko-lha) tells its parent what it
// made, removed and renamed, so that the parent takes its changes into its
// indexes as its own (their watch reports expected) instead of dropping them;
// and the parent hands the child its large watched indexes (dirshare.h), so
// that the child does not read those folders again.
enum { DIRCHANGE_MADE = 0, DIRCHANGE_GONE = 1, DIRCHANGE_MOVED = 2 };
struct DirChange {
  int kind = DIRCHANGE_MADE;
  std::string path;      // host path (MOVED: where from)
  std::string to;        // MOVED: where to
  bool is_dir = false;
};
// The child: keep the machine's own changes from now on (off: none kept).
void dirindex_record_changes(bool on);
// The changes kept since the last take, in order; none kept afterwards.
void dirindex_take_changes(std::vector<DirChange>* out);
// The parent: a child's changes, in its order, taken in as the machine's own.
void dirindex_apply_changes(const std::vector<DirChange>& changes);
// The parent, before a child of the machine's LHA starts: its watched
// indexes of large folders published for the child; the environment word
// that names them ("" none). dirshare_unpublish once the child has ended.
std::string dirindex_share();
// Off: no folder is watched, every index is stamped, as on a host without
// watches (the tests of the stamped indexes). Every index is dropped.
void dirindex_set_watching(bool on);
// Every index dropped, every watch given back; watching on.
void dirindex_reset_state();
