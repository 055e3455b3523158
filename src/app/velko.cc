#include "app/velko.h"

#include "app/archiver.h"
#include "app/cmdline.h"
#include "app/envfile.h"
#include "core/counts.h"
#include "core/paths.h"
#include "core/run.h"
#include "core/settings.h"
#include "console/console.h"
#include "console/gfx.h"
#include "console/panel.h"
#include "core/backup_set.h"
#include "media/diskprompt.h"
#include "media/idfile.h"
#include "media/listload.h"
#include "platform/dos/dos.h"
#include "platform/bios/keyboard.h"
#include "platform/base/memory.h"
#include "platform/dos/process.h"
#include "restore/format0.h"
#include "restore/format1.h"
#include "restore/format2.h"
#include "restore/pass.h"

// Messages are Shift-JIS byte strings; the comment above each gives its text.

namespace {

const char* const usage_lines[] = {
    // [書式] VELKO [option] [drive:] [/F file...]
    "[\x8f\x91\x8e\xae] VELKO [option] [drive:] [/F file...]\n",
    // [機能] KOLMA ver 2.xx でバックアップされたファイルをリストアする
    "[\x8b\x40\x94\x5c] KOLMA ver 2.xx \x82\xc5\x83\x6f\x83\x62\x83\x4e\x83\x41\x83\x62\x83\x76\x82\xb3\x82\xea\x82\xbd\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x8a\x83\x58\x83\x67\x83\x41\x82\xb7\x82\xe9\n\n",
    // drive:  使用するフロッピーディスクドライブの指定
    "\tdrive:\t\t\x8e\x67\x97\x70\x82\xb7\x82\xe9\x83\x74\x83\x8d\x83\x62\x83\x73\x81\x5b\x83\x66\x83\x42\x83\x58\x83\x4e\x83\x68\x83\x89\x83\x43\x83\x75\x82\xcc\x8e\x77\x92\xe8\n",
    // /F file... 指定ファイルのリストア
    "\t/F file...\t\x8e\x77\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x8a\x83\x58\x83\x67\x83\x41\n",
    // [option]
    "[option]\n",
    // /C ﾌｧｲﾙ名 環境ファイルを指定
    "\t/C \xcc\xa7\xb2\xd9\x96\xbc\t\x8a\xc2\x8b\xab\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x8e\x77\x92\xe8\n",
    // /R ﾄﾞﾗｲﾌﾞ名 リストアドライブ指定
    "\t/R \xc4\xde\xd7\xb2\xcc\xde\x96\xbc\t\x83\x8a\x83\x58\x83\x67\x83\x41\x83\x68\x83\x89\x83\x43\x83\x75\x8e\x77\x92\xe8\n",
    // /D ﾃﾞｨﾚｸﾄﾘ名 リストアディレクトリ指定
    "\t/D \xc3\xde\xa8\xda\xb8\xc4\xd8\x96\xbc\t\x83\x8a\x83\x58\x83\x67\x83\x41\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x8e\x77\x92\xe8\n",
    // /Qn  リストア時確認  0=確認なし 1=確認あり
    "\t/Qn\t\t\x83\x8a\x83\x58\x83\x67\x83\x41\x8e\x9e\x8a\x6d\x94\x46\t\t0=\x8a\x6d\x94\x46\x82\xc8\x82\xb5\t1=\x8a\x6d\x94\x46\x82\xa0\x82\xe8\n",
    // /Un  ﾀｲﾑｽﾀﾝﾌﾟ比較  0=新しい 1=違っている 2=すべて
    "\t/Un\t\t\xc0\xb2\xd1\xbd\xc0\xdd\xcc\xdf\x94\xe4\x8a\x72\t\t0=\x90\x56\x82\xb5\x82\xa2 1=\x88\xe1\x82\xc1\x82\xc4\x82\xa2\x82\xe9 2=\x82\xb7\x82\xd7\x82\xc4\n",
    // /Pn  ﾘｽﾄｱ先属性解除  0=しない 1=確認あり 2=確認なし
    "\t/Pn\t\t\xd8\xbd\xc4\xb1\x90\xe6\x91\xae\x90\xab\x89\xf0\x8f\x9c\t\t0=\x82\xb5\x82\xc8\x82\xa2 1=\x8a\x6d\x94\x46\x82\xa0\x82\xe8 2=\x8a\x6d\x94\x46\x82\xc8\x82\xb5\n",
    // /An  アラーム指定  0=ならさない 1=単音 2=連続音
    "\t/An\t\t\x83\x41\x83\x89\x81\x5b\x83\x80\x8e\x77\x92\xe8\t\t0=\x82\xc8\x82\xe7\x82\xb3\x82\xc8\x82\xa2 1=\x92\x50\x89\xb9 2=\x98\x41\x91\xb1\x89\xb9\n",
    // /VVn  繊細表示  0=標準  1=繊細
    "\t/VVn\t\t\x91\x40\x8d\xd7\x95\x5c\x8e\xa6\t\t0=\x95\x57\x8f\x80\t\t1=\x91\x40\x8d\xd7\n",
    // /VGn  グラフィック使用 0=テキスト 1=グラフィック
    "\t/VGn\t\t\x83\x4f\x83\x89\x83\x74\x83\x42\x83\x62\x83\x4e\x8e\x67\x97\x70\t0=\x83\x65\x83\x4c\x83\x58\x83\x67\t1=\x83\x4f\x83\x89\x83\x74\x83\x42\x83\x62\x83\x4e\n",
    // /VBn  白黒表示  0=カラー 1=白黒
    "\t/VBn\t\t\x94\x92\x8d\x95\x95\x5c\x8e\xa6\t\t0=\x83\x4a\x83\x89\x81\x5b\t1=\x94\x92\x8d\x95\n",
};

// The message of an exit code from 10 to 19.
void print_code_message(int16_t code) {
  // テンポラリファイルが作成できません
  static const char no_work_file[] =
      "\x83\x65\x83\x93\x83\x7c\x83\x89\x83\x8a\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n";
  switch (code) {
    case 10:
      print_usage();
      break;
    case 11:
      // 環境ファイル (%s) が見つかりません
      con_print("\x8a\xc2\x8b\xab\x83\x74\x83\x40\x83\x43\x83\x8b (%s) \x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n", settings.env_file_path);
      break;
    case 13:
      con_print("%s", no_work_file);
      break;
    case 14:
      // テンポラリファイルがオープンできません
      con_print("%s", "\x83\x65\x83\x93\x83\x7c\x83\x89\x83\x8a\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n");
      break;
    case 15:
      // ディスクエラーです
      con_print("%s", "\x83\x66\x83\x42\x83\x58\x83\x4e\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7\n");
      break;
    case 16:
      // テンポラリドライブの空きが足りません
      con_print("%s", "\x83\x65\x83\x93\x83\x7c\x83\x89\x83\x8a\x83\x68\x83\x89\x83\x43\x83\x75\x82\xcc\x8b\xf3\x82\xab\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n");
      break;
    case 17:
      // メモリが足りません
      con_print("%s", "\x83\x81\x83\x82\x83\x8a\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n");
      break;
    case 18:
      // 環境ファイル内の設定数が多すぎます
      con_print("%s", "\x8a\xc2\x8b\xab\x83\x74\x83\x40\x83\x43\x83\x8b\x93\xe0\x82\xcc\x90\xdd\x92\xe8\x90\x94\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xdc\x82\xb7\n");
      break;
    case 19:
      // ディスケット書き込みエラーです (and a blank line), then the code-13 message
      con_print("%s", "\x83\x66\x83\x42\x83\x58\x83\x50\x83\x62\x83\x67\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7\n\n");
      con_print("%s", no_work_file);
      break;
    default:   // 12 has no message
      break;
  }
}

}  // namespace

void print_banner() {
  con_set_attribute(COLOUR_CYAN);
  con_print("%s\n", velko_banner);
  con_set_attribute(COLOUR_WHITE);
}

void print_exit_message(int16_t code) {
  if (code < 10) return;
  con_print("\n");
  if (code <= 19) print_code_message(code);
}

void print_usage() {
  for (const char* line : usage_lines) con_print("%s", line);
}

void exit_with_code(int16_t code) {
  // Neither file need exist: a failed delete is not reported.
  if (work_list_path[0] != 0) dos_delete(work_list_path);
  if (archiver_copied == 1) dos_delete(archiver_path);
  con_clear_screen();
  // A graphic panel that never started is not touched.
  if (graphics_active == 1) {
    gfx_clear();
    gfx_stop();
  }
  if (fkey_line_shown != 0) con_show_function_keys();
  con_show_cursor();
  print_banner();
  print_exit_message(code);
  dos_exit(code);
}

void velko_start_up(int argc, char** argv) {
  fkey_line_shown = mem_read8(SEG_DOS_WORK, OFF_FKEY_LINE);
  print_banner();
  setup_work_list_path();
  if (parse_command_line(argc, argv, 1) == CMDLINE_USAGE) exit_with_code(10);
  if (settings.env_file_path[0] == 0) default_env_file_path(dos_program_path());
  read_environment_file();
  setup_archiver();
  parse_command_line(argc, argv, 2);
  // Without the graphics layer the text panel serves the whole run.
  if (settings.GRPMOD == 1 &&
      gfx_start(settings.MONOCL == 0 ? GFX_PALETTE_16 : GFX_PALETTE_8) != GFX_OK)
    settings.GRPMOD = 0;
  graphics_active = settings.GRPMOD == 1 ? 1 : 0;
  setup_screen();
}

void velko_main(int argc, char** argv) {
  velko_start_up(argc, argv);
  build_id_file_path();
  // The disk that holds the backup list; accepting it sets the set's format
  // from its ID file. N ends the run here, before any list is loaded.
  if (disk_prompt(0, DISK_FOR_LIST) == DISK_STOP) exit_with_code(0);
  load_backup_list();   // a list that vanished meanwhile leaves no work file
  // One restore pass, by the format that the list disk's ID file declared;
  // every disk accepted during a pass sets backup_format anew.
  const int16_t list_format = backup_format;
  if (list_format == 0) {
    if (restore_format0() == PASS_DONE && settings.OVERFD == 1) {
      // The split files of the set follow in the format-1 pass, which then
      // passes over every record but theirs.
      overfd_pass = 1;
      restore_format1();
    }
  } else if (list_format == 1) {
    overfd_pass = 0;
    restore_format1();
  }
  // The format-2 pass ends the run with exit code 0 however it ends.
  if (list_format == 2) restore_format2();
  exit_with_code(0);
}

