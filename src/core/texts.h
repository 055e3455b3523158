// Every Japanese text that VELKO shows, stated once, in UTF-8. The list
// below is the catalogue: texts.cc, compiled with -fexec-charset=CP932
// (CMakeLists.txt), makes each entry a Shift-JIS byte string of that name,
// exactly as the screen shows it (ソ is 83 5C, 表 is 95 5C); everything else
// uses the names. texts_test.cc checks that each text comes back from its
// bytes through CP932 exactly. Formats are printf formats; the layout of a
// text (its blanks, its line feeds) is part of it.
//
// The NEC box-drawing pairs of the frame, which CP932 lacks, are no texts:
// they are named byte constants of the panel (console/panel.cc).
#pragma once

#define VELKO_TEXTS(X)                                                                       \
  /* The usage text of exit code 10. */                                                       \
  X(kUsage,                                                                                   \
    "[書式] VELKO [option] [drive:] [/F file...]\n"                                           \
    "[機能] KOLMA ver 2.xx でバックアップされたファイルをリストアする\n\n"                    \
    "\tdrive:\t\t使用するフロッピーディスクドライブの指定\n"                                  \
    "\t/F file...\t指定ファイルのリストア\n"                                                  \
    "[option]\n"                                                                              \
    "\t/C ﾌｧｲﾙ名\t環境ファイルを指定\n"                                                       \
    "\t/R ﾄﾞﾗｲﾌﾞ名\tリストアドライブ指定\n"                                                   \
    "\t/D ﾃﾞｨﾚｸﾄﾘ名\tリストアディレクトリ指定\n"                                              \
    "\t/Qn\t\tリストア時確認\t\t0=確認なし\t1=確認あり\n"                                     \
    "\t/Un\t\tﾀｲﾑｽﾀﾝﾌﾟ比較\t\t0=新しい 1=違っている 2=すべて\n"                               \
    "\t/Pn\t\tﾘｽﾄｱ先属性解除\t\t0=しない 1=確認あり 2=確認なし\n"                             \
    "\t/An\t\tアラーム指定\t\t0=ならさない 1=単音 2=連続音\n"                                 \
    "\t/VVn\t\t繊細表示\t\t0=標準\t\t1=繊細\n"                                                \
    "\t/VGn\t\tグラフィック使用\t0=テキスト\t1=グラフィック\n"                                \
    "\t/VBn\t\t白黒表示\t\t0=カラー\t1=白黒\n")                                              \
  /* The messages of the exit codes (12 has none; 19 adds that of 13). */                    \
  X(kExitNoWorkFile, "テンポラリファイルが作成できません\n")                                 \
  X(kExitEnvFileMissing, "環境ファイル (%s) が見つかりません\n")                              \
  X(kExitWorkFileNotOpened, "テンポラリファイルがオープンできません\n")                      \
  X(kExitDiskError, "ディスクエラーです\n")                                                   \
  X(kExitTempDriveFull, "テンポラリドライブの空きが足りません\n")                            \
  X(kExitNoMemory, "メモリが足りません\n")                                                    \
  X(kExitTooManySettings, "環境ファイル内の設定数が多すぎます\n")                            \
  X(kExitDisketteWriteError, "ディスケット書き込みエラーです\n\n")                            \
  /* The panel's labels; counters are printed over their blanks. */                          \
  X(kLabelDisksStandard, "使用ﾃﾞｨｽｸ数     枚")                                                \
  X(kLabelFilesStandard, "ﾌｧｲﾙ数        /       ")                                            \
  X(kLabelDisksDetailed, "使用ディスケット     /    ")                                          \
  X(kLabelFilesDetailed, "ファイル数        /       ")                                        \
  X(kLabelJoining, "結合中")                                                                  \
  /* The activity line. */                                                                    \
  X(kNoticeLoadingList, "バックアップリストファイルを読み込んでいます")                       \
  X(kActivityArchive, "解凍ファイル名 #%03d %s")                                              \
  X(kActivitySkip, "ディスク #%03d をスキップします SkipFiles = %d\n")                        \
  /* The disk prompt and the ID file. */                                                      \
  X(kAskListDisk, "ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ %s を ﾄﾞﾗｲﾌﾞ %c: に挿入してください")                    \
  X(kListDiskName, " (リスト用)")                                                             \
  X(kAskDisk, "ﾊﾞｯｸｱｯﾌﾟ用ﾃﾞｨｽｸ #%d%s を ﾄﾞﾗｲﾌﾞ %c: に挿入してください")                     \
  X(kKeysDiskArchive, "<[RET]:ＯＫ / C:シェル起動 / S:ディスクスキップ / N:中止> ")           \
  X(kKeysDiskList, "<[RET]:ＯＫ / C:シェル起動 / N:中止> ")                                  \
  X(kKeysDiskVolume, "<[RET]:ＯＫ / C:シェル起動 / S:ファイルスキップ / N:中止> ")            \
  X(kMsgListMissing, "バックアップリスト KOLMA.LST が見つかりません")                         \
  X(kMsgIdMissing, "ID ファイル KMADSKNO.TXT が見つかりません")                               \
  X(kMsgNotKolma2, "KOLMA 2.xx でバックアップされていません")                                 \
  X(kPressReturn, "[RET] を押してください")                                                   \
  /* The per-file question and the dialogs of a running pass. */                             \
  X(kAskRestore, "[%s] をリストアしますか")                                                   \
  X(kKeysAskRestore, "<[RET]:する / [SPC]:しない / [ESC]:終了する> ")                         \
  X(kMsgEndRun, "終了します")                                                                 \
  X(kAskYesNo, "よろしいですか <y/n> ")                                                       \
  X(kMsgReleaseAttributes, "属性を解除してリストアします")                                    \
  X(kMsgRestoreFailed, "[%s] のリストアに失敗しました")                                       \
  X(kKeysRestoreFailed, "<[RET]:続行 / R:再試行 / A:中止 / Z:属性解除> ")                     \
  X(kMsgCannotRun, "LHA.EXE が実行できません [")                                              \
  X(kKeysCannotRun, "[RET] を押してください / [ESC]:中止")                                    \
  X(kMsgTempDriveError, "テンポラリドライブエラーです")                                       \
  X(kMsgVolumeNotFound, "分割ファイルが見つかりません")                                       \
  X(kMsgCannotRestore, "[%s] はリストアできません")

#define VELKO_DECLARE_TEXT(name, text) extern const char name[];
VELKO_TEXTS(VELKO_DECLARE_TEXT)
#undef VELKO_DECLARE_TEXT
