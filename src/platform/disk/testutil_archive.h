// Test support: archives written with libarchive's own writer, for the
// readers of archives of disks.
#pragma once
#include <string>
#include <utility>
#include <vector>

// Writes the members (name, bytes; a name ending in '/' is a folder) as an
// archive of the kind: "zip", "tar.gz", "7z", or "gz" (one member, its data
// alone). True when it was written.
bool test_write_archive(const std::string& path, const std::string& kind,
                        const std::vector<std::pair<std::string, std::string>>& members);
