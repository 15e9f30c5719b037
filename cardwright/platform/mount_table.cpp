// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/mount_table.h"

#include <libmount.h>
#include <sys/sysmacros.h>

#include <memory>

namespace cardwright::platform {
namespace {

struct TableRelease {
  void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IteratorRelease {
  void operator()(libmnt_iter* iterator) const { mnt_free_iter(iterator); }
};
using Table = std::unique_ptr<libmnt_table, TableRelease>;

std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// Calls `each` for every file system of the table, in table order.
template <typename Each>
void ForEachFileSystem(const Table& table, Each each) {
  const std::unique_ptr<libmnt_iter, IteratorRelease> iterator(mnt_new_iter(MNT_ITER_FORWARD));
  if (!table || !iterator) return;
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), iterator.get(), &fs) == 0) each(fs);
}

}  // namespace

std::string DevNumberText(dev_t number) { return std::to_string(major(number)) + ":" + std::to_string(minor(number)); }

std::vector<MountEntry> ReadMountTable(const std::string& path) {
  std::vector<MountEntry> mounts;
  Table table(mnt_new_table());
  if (!table || mnt_table_parse_file(table.get(), path.c_str()) != 0) return mounts;
  ForEachFileSystem(table, [&](libmnt_fs* fs) {
    mounts.push_back(
        MountEntry{DevNumberText(mnt_fs_get_devno(fs)), Text(mnt_fs_get_target(fs)), Text(mnt_fs_get_source(fs))});
  });
  return mounts;
}

std::vector<std::string> ReadSwapAreas(const std::string& path) {
  std::vector<std::string> areas;
  Table table(mnt_new_table());
  if (!table || mnt_table_parse_swaps(table.get(), path.c_str()) != 0) return areas;
  ForEachFileSystem(table, [&](libmnt_fs* fs) { areas.push_back(Text(mnt_fs_get_source(fs))); });
  return areas;
}

}  // namespace cardwright::platform
