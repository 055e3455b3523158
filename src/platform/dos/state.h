// The state a child program takes over from its parent (VELKO_STATE, in the
// text form of machine/state_text.h):
//   v=1              the format
//   slot.E=NAME      the disk in each floppy drive's slot (empty: none)
//   env=NAME=VALUE   the DOS environment, one field per variable in order
//                    (a lone "env=" is an empty environment); the first env
//                    field replaces the whole environment
//   drive=C          the current drive
//   cwd.C=\DIR       the current directory of each drive ("" the root)
//   free.C=BYTES     what is left of a `free =` drive's budget
//   f10=HEX          the F10 definition, 32 hex digits
//   cursor=1         the cursor is shown (0: hidden)
//   fkeys=1          the function-key line is shown (0: hidden)
//   root=FOLDER      the C: folder of a machine on the built-in default
//   adddir.A=FOLDER  a fixed drive the parent added from its command line
//   addfloppy.E=PATH a floppy drive the parent added likewise (both are
//                    added to the child's machine when it is loaded)
#pragma once
#include <string>

std::string machine_state_encode();
// Applies a state text: 0, or -1 (and nothing changed) when it is malformed:
// an unknown field, a drive or disk the machine does not have, a bad value.
int machine_state_apply(const char* text);
// Unsets every variable of the DOS environment.
void dos_clear_environment();
