/*
 * Turns the machine's running DOS state into one text of space-separated tag=value fields, and
 * puts such a text back onto a machine that is already loaded. The encoder reads the global
 * machine's drive table together with the floppy, environment, path, function-key and screen
 * modules. The apply side splits the text and goes over the fields twice, first to check them
 * against the same drive table and then to act on them in text order. A new field therefore needs
 * a branch in the encoder and one in the check, which refuses unknown tags, plus one in the second
 * pass if it has an effect there.
 */
#include "platform/dos/state.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bios/fkeys.h"
#include "platform/bios/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/floppy.h"
#include "platform/dos/hostpath.h"
#include "platform/machine/machine.h"
#include "platform/machine/state_text.h"

// Names are copied out first because unsetting while walking by index could shift the entries
// still to be visited.
void dos_clear_environment() {
  std::vector<std::string> names;
  for (int i = 0; i < dos_environment_count(); i++) {
    const char* entry = dos_environment_entry(i);
    if (!entry) continue;
    const char* eq = std::strchr(entry, '=');
    // The name ends at the first '=', so "PATH=C:\DOS" gives the four characters "PATH"; an entry
    // without '=' is a name as a whole.
    names.emplace_back(entry, eq ? size_t(eq - entry) : std::strlen(entry));
  }
  for (const std::string& name : names) dos_setenv(name.c_str(), "");
}

std::string machine_state_encode() {
  std::string out = "v=1";
  for (int i = 0; i < 26; i++) {
    char letter = char('A' + i);
    if (machine.drives[i].kind == DRIVE_FLOPPY) {
      const char* disk = floppy_inserted(letter);
      out += std::string(" slot.") + letter + "=" + state_escape(disk ? disk : "");
    }
  }
  int count = dos_environment_count();
  // Without this lone field an empty environment would leave no env field, and the apply side
  // would then keep whatever variables it already had.
  if (count == 0) out += " env=";
  for (int i = 0; i < count; i++) {
    const char* entry = dos_environment_entry(i);
    if (entry) out += " env=" + state_escape(entry);
  }
  out += std::string(" drive=") + host_path_current_drive();
  for (int i = 0; i < 26; i++) {
    char letter = char('A' + i);
    if (machine.drives[i].kind != DRIVE_NONE)
      out += std::string(" cwd.") + letter + "=" + state_escape(host_path_current_dir(letter));
    if (machine.drives[i].kind == DRIVE_DIR && machine.drives[i].has_free)
      out += std::string(" free.") + letter + "=" + std::to_string(dos_drive_budget(letter));
  }
  uint8_t f10[16];
  fkey_get_f10(f10);
  out += " f10=";
  for (uint8_t b : f10) {
    // High digit first: byte 27 is written from digits 1 and 11, and 16 bytes give the 32 digits
    // the check demands.
    out += kStateHex[b >> 4];
    out += kStateHex[b & 15];
  }
  out += std::string(" cursor=") + (text_cursor_shown() ? "1" : "0");
  out += std::string(" fkeys=") + (text_function_keys_shown() ? "1" : "0");
  // Index 2 is C:, counting from A as 0.
  if (machine.source.empty() && machine.drives[2].kind == DRIVE_DIR)
    out += " root=" + state_escape(machine.drives[2].dir);
  for (int i = 0; i < 26; i++) {
    const DriveConfig& d = machine.drives[i];
    if (!d.added) continue;
    const char letter = char('A' + i);
    if (d.kind == DRIVE_DIR) out += std::string(" adddir.") + letter + "=" + state_escape(d.dir);
    if (d.kind == DRIVE_FLOPPY)
      out += std::string(" addfloppy.") + letter + "=" + state_escape(d.floppy);
  }
  return out;
}

int machine_state_apply(const char* text) {
  std::vector<StateField> fields;
  if (!text || !state_split(text, &fields)) return -1;
  // Check every field before any of them acts, so that a malformed text
  // changes nothing.
  for (const StateField& f : fields) {
    // A null d also means the tag had no letter, so each test below uses d or !d to require or
    // forbid one.
    const DriveConfig* d = f.letter ? &machine.drives[f.letter - 'A'] : nullptr;
    bool ok;
    if (f.tag == "v") {
      ok = !d && f.value == "1";
    } else if (f.tag == "slot") {
      ok = d && d->kind == DRIVE_FLOPPY &&
           (f.value.empty() ||
            std::find(d->disks.begin(), d->disks.end(), f.value) != d->disks.end());
    } else if (f.tag == "env") {
      size_t eq = f.value.find('=');
      // At least one character must precede '=': "A=" passes, "=X" is refused.
      ok = !d && (f.value.empty() || (eq != std::string::npos && eq > 0));
    } else if (f.tag == "drive") {
      ok = !d && f.value.size() == 1 && f.value[0] >= 'A' && f.value[0] <= 'Z' &&
           machine.drives[f.value[0] - 'A'].kind != DRIVE_NONE;
    } else if (f.tag == "cwd") {
      ok = d && d->kind != DRIVE_NONE && !f.value.empty() && f.value[0] == '\\';
    } else if (f.tag == "free") {
      ok = d && d->kind == DRIVE_DIR && state_all_digits(f.value);
    } else if (f.tag == "f10") {
      // Exactly 32 valid digits here let the second pass index pairs up to 31 and convert them
      // unchecked.
      ok = !d && f.value.size() == 32 &&
           std::all_of(f.value.begin(), f.value.end(), [](char c) { return state_hex_value(c) >= 0; });
    } else if (f.tag == "cursor" || f.tag == "fkeys") {
      ok = !d && (f.value == "0" || f.value == "1");
    } else if (f.tag == "root") {
      ok = !d;
    } else if (f.tag == "adddir" || f.tag == "addfloppy") {
      // Added when the machine was loaded (machine_load).
      ok = d && d->added && d->kind == (f.tag == "adddir" ? DRIVE_DIR : DRIVE_FLOPPY);
    } else {
      ok = false;
    }
    if (!ok) return -1;
  }
  // Makes only the first env field clear the environment; clearing at each one would leave just
  // the last variable.
  bool env_cleared = false;
  for (const StateField& f : fields) {
    if (f.tag == "slot") {
      const char* in = floppy_inserted(f.letter);
      if (f.value.empty())
        floppy_eject(f.letter);
      else if (!in || f.value != in)   // the disk in the slot already is not read again
        floppy_insert(f.letter, f.value.c_str());
    } else if (f.tag == "env") {
      if (!env_cleared) dos_clear_environment();
      env_cleared = true;
      // Splitting at the first '=' keeps later ones in the value: "A=B=C" sets A to "B=C".
      size_t eq = f.value.find('=');
      if (eq != std::string::npos)
        dos_setenv(f.value.substr(0, eq).c_str(), f.value.substr(eq + 1).c_str());
    } else if (f.tag == "drive") {
      host_path_set_current_drive(f.value[0]);
    } else if (f.tag == "cwd") {
      host_path_set_current_dir(f.letter, f.value);
    } else if (f.tag == "free") {
      dos_set_drive_budget(f.letter, std::strtoull(f.value.c_str(), nullptr, 10));
    } else if (f.tag == "f10") {
      uint8_t f10[16];
      for (int i = 0; i < 16; i++)
        f10[i] = uint8_t(state_hex_value(f.value[2 * i]) * 16 + state_hex_value(f.value[2 * i + 1]));
      fkey_set_f10(f10);
    } else if (f.tag == "cursor" || f.tag == "fkeys") {
      // Through the console driver, as the program itself switches them.
      const char* seq = f.tag == "cursor" ? (f.value == "1" ? "\033[>5l" : "\033[>5h")
                                          : (f.value == "1" ? "\033[>1l" : "\033[>1h");
      // The sense is inverted: value 1 (shown) sends the sequence ending in 'l', and 0 the one
      // ending in 'h'.
      console_driver_write(seq, std::strlen(seq));
    }
  }
  return 0;
}
