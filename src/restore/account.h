// The restore passes' account of the records they handle, for the restore
// report (core/report.h). A pass finds a record's entry by where its line
// starts in the work list and says, as it goes, what became of it: passed
// over with its disk, left by the decision, selected, joined, copied, or
// extracted by the archiver. Every call takes the entry's index and does
// nothing for -1 (a line that has no entry).
#pragma once
#include <cstdint>
#include <string>

// Why a join failed (join_volumes reports it with account_join_failure).
enum {
  JOIN_WHY_DISK_SKIPPED = 1,   // S at the prompt for a volume's disk
  JOIN_WHY_COPY_FAILED = 2,    // a volume could not be appended to the join file
  JOIN_WHY_NOT_LISTED = 3,     // no volume record for a volume
};

// The entry of the record whose line starts at `key` in the work list, -1
// when there is none (a volume record, the tail of a long line).
int account_entry(int32_t key);

// The format-0 pass begins: the records that no pass will visit are
// skipped: archive numbers below 1 and, unless OVERFD is 1, split files.
void account_format0_start();

void account_disk_skipped(int entry, int16_t disk);   // its disk is skipped
void account_split_passed(int entry);                 // a split file with OVERFD 0
void account_path_cut(int entry);                     // its listed path was cut
// A selected file of a per-file run whose path would not stay one word of
// the command line: it is not extracted (skipped).
void account_not_one_word(int entry);
// The decision about the record: DECIDE_RESTORE with the target (a target
// on a drive the machine does not have is skipped), or DECIDE_LEAVE with
// one of the LEAVE_ reasons of decide.h (decide_reason; LEAVE_NO_TARGET, a
// record with no path, is skipped, "no target path"). DECIDE_STOP leaves it unreached.
void account_decided(int entry, int16_t decision, int16_t reason, const char* target);
void account_kept_protected(int entry);               // the user kept a protected target
void account_restored(int entry, const std::string& detail = "");
void account_failed(int entry, const std::string& detail);

// join_volumes says why it failed, and at which volume; the pass then
// settles the split file's entry with account_join_failed.
void account_join_failure(int16_t why, int32_t volume);
void account_join_failed(int entry);
// The last join failure, before account_join_failed settles it: the volume
// it met, and whether that volume was damaged or missing (a volume that
// could not be read or is not listed; not a skipped disk).
int32_t account_join_failure_volume();
bool account_join_failure_damaged();

// The archiver's runs: the entries of the archive (or of the one file) that
// the next run is for, then the run's end. start_error 0: the child ran
// with exit_status; else the DOS spawn's error number (it did not start).
// The machine's LHA gives its result for each member (the spawn keeps them
// for the last run): a member found under an entry's listed path settles it
// (ok restored, kept left, failed failed), also an entry the decision left.
// A selected entry without a member fails with the run's own failure, or as
// not in the archive; after a run that passed over bytes of the archive at a
// damaged header, with "damaged header". A foreign archiver has only its exit status: the
// selected entries are restored with 0, failed with any other.
// In check mode (`testing`) a member that tests ok restores only what was
// selected: the rest stays left.
void account_run_begin();
void account_run_add(int entry);
void account_run_end(int start_error, int exit_status, bool testing);
// The run ends (a signal, a break) while an archiver run is under way: the
// members that the machine's LHA finished before it was ended settle their
// entries as at the run's end; the others stay not reached.
void account_run_cut_short(bool testing);

void account_reset_state();
