// The disk overlay of the terminal display: a small list of the disks of
// the first floppy drive's set over the screen, opened with F12 (a host
// key that VELKO never sees), for changing disks by hand. This is its list
// logic; the terminal display draws it and acts on its results.
//
// Keys (PC-98 key codes as the key decoder gives them):
//   1-9        insert that disk of the list (counted from 1)
//   up / down  move the highlight (0Bh / 0Ah)
//   RET        insert the highlighted disk
//   0          eject
//   Esc        close without a change
// Inserting and ejecting close the overlay too; other keys do nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DiskOverlay {
  int count = 0;    // disks in the set
  int slot = -1;    // the disk in the slot, -1 for an empty slot
  int cursor = 0;   // the highlighted line
  int top = 0;      // the first line shown
  int rows = 1;     // how many lines the overlay shows at once
};

// Results of overlay_key.
enum {
  OVERLAY_STAY = 0,     // still open (the highlight may have moved)
  OVERLAY_INSERT = 1,   // insert the disk *index, and close
  OVERLAY_EJECT = 2,    // empty the slot, and close
  OVERLAY_CLOSE = 3,    // close, nothing changed
};

// Opens the list: the highlight on the disk in the slot (else the first),
// scrolled so that it is shown; rows is at least 1.
void overlay_open(DiskOverlay* o, int count, int slot, int rows);
int overlay_key(DiskOverlay* o, uint8_t key, int* index);

// What the overlay shows of a floppy drive's set (UTF-8 text): the title,
// one line per entry of the set in name order, and notes under them. A line
// is its digit key (1-9), '*' for the disk in `slot`, the name, its kind
// ("folder", the image's container and size, or "no disk: " and why not),
// the disk number its ID file names ("disk 3", "no ID file"), "list" for
// the disk with KOLMA.LST, and "!" when another disk names the same number;
// a note under the lines says for each such number that the auto changer
// leaves the slot alone when that disk is asked for; then how many other
// files of the folder are no disks, and a floppy folder that is not there.
struct OverlayText {
  std::string title;
  std::vector<std::string> lines, notes;
};
void overlay_text(char drive, int slot, OverlayText* out);

// An overlay line as the rows it takes at `width` columns (at least 8): all
// of it, never cut off; a line too long goes on at the last blank that fits
// (else at the width), each further row indented under the name.
std::vector<std::string> overlay_wrap(const std::string& line, int width);
// Which disks the list shows when not all of them fit: "13–24 of 200"
// (counted from 1), "" when every disk is shown.
std::string overlay_range(const DiskOverlay& o);
