// The settings record and the name lists that the command line and the
// environment file fill.
#pragma once
#include <cstdint>

enum { PATH_FIELD = 64, MAX_NAME_ENTRIES = 80 };

struct Settings {
  int16_t ASKRES = 0;   // 1 = ask before each restore (/F turns 2 into 1)
  int16_t OVERWR = 0;   // 0 restore if newer, 1 if different, 2 always
  int16_t RSATRB = 1;   // read-only target: 0 never release, 1 ask, 2 release without asking
  int16_t ARMFLG = 0;   // alarm: 0 none, 1 one beep, 2 repeated
  int16_t DSPMOD = 0;   // 0 standard display, else detailed
  int16_t GRPMOD = 0;   // 1 = graphic panel
  int16_t MONOCL = 0;   // 1 = monochrome
  char FDDDRV = 'E';    // backup floppy drive letter, upper case
  int16_t FKYSET = 0;   // 1 = define F10 during a shell escape
  int16_t OVERFD = 0;   // 1 = format-1 pass for split files after a format-0 pass
  int16_t BESIFD = 0;   // backup-drive type policy
  int16_t restore_mode = 0;               // 0 own paths, 1 another drive, 2 one directory
  char restore_target[PATH_FIELD] = {};   // the drive (mode 1) or directory ending in "\" (mode 2)
  char env_file_path[PATH_FIELD] = {};    // the environment file
};

struct FileSpec {
  char pattern[PATH_FIELD];   // upper-cased, without sign; a directory spec ends in "\"
  uint8_t is_file_spec;       // 1 names files (holds "."), 0 names a directory
  uint8_t with_subdirs;       // 1 also matches below its directory
};

extern Settings settings;
extern FileSpec file_specs[MAX_NAME_ENTRIES];
extern int16_t file_spec_count;

extern char updfil_entries[MAX_NAME_ENTRIES][PATH_FIELD];
extern uint8_t updfil_kind[MAX_NAME_ENTRIES];   // 0 plain, 1 wildcard not starting "*", 2 starting "*"
extern int16_t updfil_count;

// Which key named the archiver: 0 none, 2 #LHAEXE, 3 #UNPACK, 4 #UNPEXE.
extern int16_t archiver_source;
extern char archiver_setting[PATH_FIELD];   // #UNPEXE or #LHAEXE value
extern char unpack_setting[PATH_FIELD];     // #UNPACK value

void settings_reset_state();
