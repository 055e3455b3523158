/*
 * Builds the texts for --help and --version from constants. The help is a table of English
 * paragraphs, which host_help_text looks up one by one in the message catalogue and joins with
 * blank lines; the version line is put together at compile time and is not translated. Nothing
 * here keeps state, so the functions can be called in any order and repeatedly.
 */
#include "app/host_help.h"

#include "platform/base/hostlang.h"

namespace {

// The help in paragraphs, each one entry of the message catalogue.
const char* const kHelp[] = {
    htext_noop("Usage: velko [HOST OPTION...] [DOS OPTION...] [drive:] [/F file...]\n"),
    htext_noop(
        "VELKO restores the files of a KOLMA ver 2.xx floppy-disk backup set (NEC\n"
        "PC-98, MS-DOS) as the DOS program did: same selection, timestamps,\n"
        "attributes, split files, questions and screens. It runs on an emulated\n"
        "PC-98: each DOS drive is a host folder, a floppy drive is a folder of disks\n"
        "(disk folders or image files), and the PC-98 screen is drawn in the terminal.\n"),
    htext_noop(
        "DOS options (VELKO's own; '-' works as '/', letters in either case;\n"
        "n is one digit):\n"
        "  drive:        the floppy drive that holds the backup set (e.g. E:)\n"
        "  /F file...    restore only files matching every specification; each later\n"
        "                word is one (-NAME: with subdirectories, +NAME: not)\n"
        "  /C file       the KOLMA environment file (default: kolma.cfg by the program)\n"
        "  /R drive      restore each file to its own path on another drive\n"
        "  /D directory  restore every file into this one directory\n"
        "  /Qn           ask before each file: 0 no, 1 yes\n"
        "  /Un           restore when the backup is: 0 newer, 1 different, 2 always\n"
        "  /Pn           release a read-only target: 0 never, 1 after asking, 2 always\n"
        "  /An           alarm at questions: 0 none, 1 one beep, 2 repeated\n"
        "  /VVn          display: 0 standard, 1 detailed\n"
        "  /VGn          status panel: 0 text, 1 graphic\n"
        "  /VBn          colours: 0 colour, 1 monochrome\n"
        "  /?            VELKO's own usage text (Japanese), status 10\n"),
    htext_noop(
        "Host options (before /F; each with its value word):\n"
        "  --help           this text\n"
        "  --version        the version\n"
        "  --list           print the set's files as TSV on stdout, restore nothing\n"
        "  --check          test that every file would restore intact, restore nothing;\n"
        "                   status 0 when all would, 1 when any would not\n"
        "  --strict         a restore that lost files (failed, skipped, not reached)\n"
        "                   ends with status 1 instead of 0\n"
        "  --report FILE    the report file (else $VELKO_REPORT, else\n"
        "                   ~/.local/state/velko/report-DATE-TIME.tsv)\n"
        "  --salvage DIR    keep what can be read of a damaged file in DIR/X/PATH\n"
        "                   (the target is not touched; with --check: say what)\n"
        "  --drive X=PATH   a fixed drive X: on the host folder PATH\n"
        "  --floppy X=PATH  a floppy drive X: over PATH: a folder of disks, one disk\n"
        "                   image or a device such as /dev/sdb\n"
        "  --no-progress    no progress line on stderr in a headless run\n"),
    htext_noop(
        "The machine file velko.toml ($VELKO_MACHINE, ./velko.toml or\n"
        "~/.config/velko/velko.toml) names the drives; without one, C: is the current\n"
        "folder and E: a floppy drive over ./disks whose disks are put in as VELKO\n"
        "asks for them. With changer = \"manual\", F12 opens the disk overlay: 1-9 or\n"
        "RET insert a disk, 0 ejects, Esc closes.\n"),
    htext_noop(
        "Without a terminal, or with VELKO_DISPLAY=headless, a transcript of the\n"
        "screens goes to stdout and the keys come from the key script VELKO_KEYS\n"
        "(e.g. 'RET y S ESC', INSERT:NAME, EJECT) or from standard input.\n"
        "Each run ends with a summary line on stderr and a report (TSV) of every file.\n"),
    htext_noop(
        "The shell takes \\ for itself: quote DOS paths, e.g. velko /F 'C:\\DOC\\*.TXT'\n"
        "A list that names A: restores with  velko --drive A=restored  or  velko /R C:\n"),
    htext_noop(
        "Exit status: VELKO's DOS exit code (0 done or stopped, 10 usage, 11 no\n"
        "environment file, 13/14/16 work file, 18 too many #UPDFIL lines),\n"
        "1 a check found damage or a --strict restore lost files,\n"
        "130 break, 2 host error. See velko(1) and velko.toml(5).\n"),
};

// Adjacent string literals are joined by the compiler, so VELKO_VERSION must expand to a string
// literal; a bare number or identifier would not compile.
const char kVersion[] = "velko " VELKO_VERSION "\n";

}  // namespace

// Translates at each call rather than once at start-up, so the result follows the language in
// force at that moment. The table holds the untranslated English, and that same text is what htext
// gets to find its entry: rewording a paragraph therefore also means updating its catalogue entry.
std::string host_help_text() {
  std::string out;
  for (const char* paragraph : kHelp) {
    // Each paragraph already ends in a newline, so one more makes an empty line between two of
    // them. Testing out for emptiness leaves the first paragraph without one: eight paragraphs
    // give seven separators, and the text ends in a single newline. A translation has to keep its
    // final newline, or the separator would only end its last line.
    if (!out.empty()) out += "\n";
    // The lookup happens here because htext_noop in the table only marks the strings; appending
    // the paragraph directly would print English in every language.
    out += htext(paragraph);
  }
  return out;
}

// Points at a static array, so the pointer stays valid for the whole run and the caller must not
// free it.
const char* host_version_text() { return kVersion; }
