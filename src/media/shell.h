// The shell escape: the DOS command shell that the user opens with C at a
// disk prompt and leaves with "exit", and the F10 key that types that
// "exit" while the shell runs (FKYSET 1).
#pragma once
#include <cstdint>

// The F10 definition installed for the shell: FEh, the label "VELKO", the
// keys "exit" and RET, zeros.
extern const uint8_t shell_f10_definition[16];
// The F10 definition that the shell's definition replaced (zeros at start).
extern uint8_t saved_f10_definition[16];

// Saves the text screen, hands the screen to DOS in its normal state
// (function-key line as it was at start, cursor shown), runs COMSPEC (else
// COMMAND) without arguments and waits for it, then draws the panel again
// and puts the saved screen back. A shell that cannot be started, or a
// COMSPEC of more than 75 characters, starts nothing and is not reported.
// Returns 0.
int shell_escape();
// mode 2 (any non-zero mode): saves the F10 definition and installs the
// shell's; mode 0: puts the saved definition back.
void set_shell_function_key(int mode);
void shell_reset_state();
