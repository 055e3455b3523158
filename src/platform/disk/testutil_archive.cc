/*
 * Builds small archives with libarchive from pairs of name and contents. The kind selects the
 * format and filter, which must be set before the file is opened; then each member is written as a
 * header followed by its data. The first failure stops the members and makes the result false.
 */
#include "platform/disk/testutil_archive.h"

#include <archive.h>
#include <archive_entry.h>

bool test_write_archive(const std::string& path, const std::string& kind,
                        const std::vector<std::pair<std::string, std::string>>& members) {
  archive* a = archive_write_new();
  bool ok = true;
  if (kind == "zip") {
    ok = archive_write_set_format_zip(a) == ARCHIVE_OK;
  } else if (kind == "7z") {
    ok = archive_write_set_format_7zip(a) == ARCHIVE_OK;
  } else if (kind == "tar.gz") {
    ok = archive_write_set_format_pax_restricted(a) == ARCHIVE_OK &&
         archive_write_add_filter_gzip(a) == ARCHIVE_OK;
  } else {
    // The raw format stores no names and takes a single regular file, so this yields plain gzip of
    // one member.
    ok = archive_write_set_format_raw(a) == ARCHIVE_OK && archive_write_add_filter_gzip(a) == ARCHIVE_OK;
  }
  ok = ok && archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  for (const auto& [name, bytes] : members) {
    if (!ok) break;
    archive_entry* e = archive_entry_new();
    // A trailing slash makes a directory, whose bytes are ignored.
    const bool dir = !name.empty() && name.back() == '/';
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, dir ? 0755 : 0644);
    archive_entry_set_size(e, dir ? 0 : la_int64_t(bytes.size()));
    archive_entry_set_mtime(e, 826931702, 0);   // 1996-03-15 23:15:02 UTC
    ok = archive_write_header(a, e) == ARCHIVE_OK &&
         (dir || archive_write_data(a, bytes.data(), bytes.size()) == la_ssize_t(bytes.size()));
    archive_entry_free(e);
  }
  // Close comes first in the expression so that it runs even after a failure.
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}
