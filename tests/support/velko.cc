/*
 * Drives the program's own command-line, environment-file and backup-list readers with input built
 * here, so tests get the state those readers leave behind. The record builders pad each field to a
 * fixed width, and joined list records can serve as the text for load_list.
 */
#include "tests/support/velko.h"

#include <cstdio>
#include <string>

#include "app/cmdline.h"
#include "app/envfile.h"
#include "console/panel.h"
#include "core/field.h"
#include "core/settings.h"
#include "media/listload.h"
#include "platform/bios/text.h"
#include "platform/dos/floppy.h"
#include "platform/dos/textstream.h"

// The handle is ignored, so both streams reach the same driver.
void console_sink(int, const char* bytes, uint32_t count) { console_driver_write(bytes, count); }

void use_layout(int dspmod) {
  std::string program = "VELKO.EXE";
  std::string option = "/VV" + std::to_string(dspmod);
  char* argv[] = {program.data(), option.data(), nullptr};
  parse_command_line(2, argv, 2);
  panel_take_layout();
}

// If the file cannot be opened, the settings stay untouched. Closing it and storing its path must
// precede the load, which takes no argument.
void use_update_list(const std::vector<std::string>& entries, const char* env_file) {
  TextStream* out = ts_open(env_file, "w");
  if (out == nullptr) return;
  for (const std::string& e : entries) ts_puts(("#UPDFIL=" + e + "\n").c_str(), out);
  ts_close(out);
  copy_field(settings.env_file_path, env_file);
  load_environment_file();
}

// Binary mode keeps the records' CR LF intact.
bool load_list(const std::string& disk_folder, const char* disk, const std::string& text) {
  std::FILE* f = std::fopen((disk_folder + "/KOLMA.LST").c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  const char drive = floppy_first_drive();
  if (drive == 0 || floppy_insert(drive, disk) != 0) return false;
  return load_backup_list() == LIST_COPIED;
}

// Columns count from 0, with '#' at 0; a number over nine digits would lose its tenth to the
// format.
std::string id_file_line(int number, char format, bool subdirs) {
  std::string line = "#" + std::to_string(number);
  line.resize(30, ' ');
  line[10] = format;
  line[12] = subdirs ? 'D' : ' ';
  line[14] = 'K';
  line[29] = '2';
  return line + "\r\n";
}

// The head is 40 characters plus NUL, so the path starts at offset 40 when the fields fit.
std::string list_record(int disk, long archive, const std::string& path, const char* date,
                        const char* time, const char* attr) {
  char head[41];
  std::snprintf(head, sizeof head, "#%-5d %-6ld %-6s %-6s          %-2s ", disk, archive, date,
                time, attr);
  return head + path + "\r\n";
}

// Spaced by hand to match list_record: archive at offset 7, date at 14, path at 40.
std::string list_split_record(const std::string& path) {
  return "#D     0      960315 120000          20 " + path + "\r\n";
}

// No leading '#'; the path starts at offset 33.
std::string list_volume_record(int disk, long archive, int index, int count,
                               const std::string& path) {
  char head[34];
  std::snprintf(head, sizeof head, "DVOLUME:%-5d %-6ld %-5d %-5d ", disk, archive, index, count);
  return head + path + "\r\n";
}
