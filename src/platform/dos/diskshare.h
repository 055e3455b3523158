// The parent's side of the disk listing handed to a child of the machine's
// LHA (machine/diskhand.h): the listing of each floppy drive over a folder
// of disks or an archive, made once and kept while it stays current, in a
// memory file the child inherits.
//
// Current means: what a listing made now would say. A folder's listing is
// made with a watch on every folder it read (inotify: an entry that
// appears, goes, is renamed or written there), made before it is listed a
// second time, so that any change after the watches were set, the second
// listing included, is reported; a reported change, or a new stamp of the
// drive's own path, and it is made anew before the next child starts. An
// archive named as the drive is kept by its stamp. A drive whose listing
// went through a symlink (a target may change where nothing watches), one
// on a file system whose changes are not reported to a watch, and one whose
// watches cannot be had are not handed: the child lists them itself.
#pragma once
#include <string>

// Before a child of the machine's LHA starts: the listings handed to it, as
// the environment word that names them ("" when none). diskshare_unpublish
// once the child has ended (the memory file is no child's again).
std::string diskshare_publish();
void diskshare_unpublish();

void diskshare_reset_state();
