// The one table of every module's reset: a module that keeps state of its
// own defines NAME_reset_state() in the file that owns the state and enters
// it there, once, with RESET_REGISTER(NAME_reset_state, stage). One call
// then puts every module linked into the program back in its start state,
// and a new module cannot be left out of it (the tests check that every
// reset_state is entered).
#pragma once

// When a reset runs: the machine file and the memory first (the other
// devices' resets read the one and write the other), then the rest of the
// machine, then the program's own modules (VELKO's layers, the tools).
enum ResetStage {
  RESET_STAGE_BASE = 0,
  RESET_STAGE_MACHINE = 1,
  RESET_STAGE_PROGRAM = 2,
};

typedef void (*ResetFunction)();

// Enters a reset; RESET_REGISTER does it at program start.
struct ResetRegistrar {
  ResetRegistrar(const char* name, ResetFunction reset, ResetStage stage);
};

#define RESET_REGISTER(function, stage) \
  static const ResetRegistrar function##_registrar(#function, function, stage)

// Runs every entered reset of the stages up to `last`, stage by stage, in
// the order of their names within a stage.
void resets_run(ResetStage last = RESET_STAGE_PROGRAM);
// Runs the resets of the one stage.
void resets_run_stage(ResetStage stage);
// Whether a reset of this name is entered.
bool resets_has(const char* name);
