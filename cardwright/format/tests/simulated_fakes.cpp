// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/tests/simulated_fakes.h"

#include "cardwright/format/capacity_check.h"

namespace cardwright {
namespace {

constexpr uint32_t kMiB = 2048;  // sectors
constexpr uint32_t kGiB = 1024 * kMiB;
constexpr uint32_t k64Gb = 125'000'000;  // a card sold as 64 GB

using Lost = FakeModel::LostReads;
using Cache = FakeModel::Cache;

FakeModel Wrap(uint32_t reported, uint32_t modulo) { return {reported, modulo}; }
FakeModel Loss(uint32_t reported, uint32_t from, Lost lost) { return {reported, 0, from, 0, lost}; }
FakeModel Cached(FakeModel model, Cache cache, uint32_t sectors) {
  model.cache = cache;
  model.cacheSectors = sectors;
  return model;
}

}  // namespace

std::vector<FakeCase> SimulatedFakes() {
  const uint32_t r = 7 * kGiB + 12'345;  // an odd real size
  return {
      {"wrap at 8 GiB", Wrap(k64Gb, 8 * kGiB), CapacityVerdictKind::Fake, 8 * kGiB, 8 * kGiB},
      {"wrap at 39063 MiB", Wrap(k64Gb, 39'063 * kMiB), CapacityVerdictKind::Fake, 39'063 * kMiB, 39'063 * kMiB},
      {"wrap at an odd size", Wrap(k64Gb, 29'999'999), CapacityVerdictKind::Fake, 29'999'999, 29'999'999},
      {"wrap just below the full size", Wrap(k64Gb, k64Gb - 6'149), CapacityVerdictKind::Fake, k64Gb - 6'149,
       k64Gb - 6'149},
      {"wrap one sector below the full size", Wrap(k64Gb, k64Gb - 1), CapacityVerdictKind::Fake, k64Gb - 1, k64Gb - 1},
      {"wrap at 16 MiB", Wrap(k64Gb, 16 * kMiB), CapacityVerdictKind::Fake, 16 * kMiB, 16 * kMiB},
      {"wrap at an odd size below the spacing", Wrap(k64Gb, 81'923), CapacityVerdictKind::Fake, 81'923, 81'923},
      {"loss above R, zeros", Loss(k64Gb, r, Lost::Zeros), CapacityVerdictKind::Fake, 0, r},
      {"loss above R, 0xFF", Loss(k64Gb, r, Lost::Ones), CapacityVerdictKind::Fake, 0, r},
      {"loss above R, random", Loss(k64Gb, r, Lost::Random), CapacityVerdictKind::Fake, 0, r},
      {"loss above R, stale", Loss(k64Gb, r, Lost::Stale), CapacityVerdictKind::Fake, 0, r},
      {"loss in the last MiB only", Loss(k64Gb, k64Gb - kMiB, Lost::Zeros), CapacityVerdictKind::Fake, 0, k64Gb - kMiB},
      {"loss below the spacing", Loss(k64Gb, 5 * kMiB, Lost::Ones), CapacityVerdictKind::Fake, 0, 5 * kMiB},
      {"wrap at 32 GiB, loss above 20 GiB",
       {k64Gb, 32 * kGiB, 20 * kGiB + 99, 0, Lost::Zeros},
       CapacityVerdictKind::Fake,
       32 * kGiB,
       20 * kGiB + 99},
      {"read errors above R", Loss(k64Gb, r, Lost::Error), CapacityVerdictKind::Unreadable, 0, r},
      {"write errors above R",
       {.reportedSectors = k64Gb, .lostFrom = r, .lostWritesFail = true},
       CapacityVerdictKind::Unreadable,
       0,
       r},
      {"real head and tail, lost middle",
       {k64Gb, 0, 4 * kGiB + 7, 100'000'000, Lost::Zeros},
       CapacityVerdictKind::Fake,
       0,
       4 * kGiB + 7},
      {"loss behind a 32 MiB cache of all writes", Cached(Loss(k64Gb, r, Lost::Zeros), Cache::AllWrites, 32 * kMiB),
       CapacityVerdictKind::Fake, 0, r},
      {"loss behind a 32 MiB cache of dropped writes",
       Cached(Loss(k64Gb, r, Lost::Random), Cache::DroppedWrites, 32 * kMiB), CapacityVerdictKind::Fake, 0, r},
      {"wrap behind a 32 MiB cache of all writes", Cached(Wrap(k64Gb, 8 * kGiB), Cache::AllWrites, 32 * kMiB),
       CapacityVerdictKind::Fake, 8 * kGiB, 8 * kGiB},
      {"loss behind an 8 MiB cache of small writes", Cached(Loss(k64Gb, r, Lost::Zeros), Cache::SmallWrites, 8 * kMiB),
       CapacityVerdictKind::Fake, 0, r},
      {"genuine", FakeModel{k64Gb}, CapacityVerdictKind::Genuine, 0, std::nullopt},
      {"genuine, 64 MiB cache of all writes", Cached(FakeModel{k64Gb}, Cache::AllWrites, 64 * kMiB),
       CapacityVerdictKind::Genuine, 0, std::nullopt},
      {"genuine, 64 MiB cache of dropped writes", Cached(FakeModel{k64Gb}, Cache::DroppedWrites, 64 * kMiB),
       CapacityVerdictKind::Genuine, 0, std::nullopt},
      {"genuine, 8 MiB cache of small writes", Cached(FakeModel{k64Gb}, Cache::SmallWrites, 8 * kMiB),
       CapacityVerdictKind::Genuine, 0, std::nullopt},
      {"genuine, smaller than both regions", FakeModel{100'000}, CapacityVerdictKind::Genuine, 0, std::nullopt},
      {"genuine, one stamp", FakeModel{kStampSectors}, CapacityVerdictKind::Genuine, 0, std::nullopt},
  };
}

std::unique_ptr<FakeCard> PrepareFake(const FakeCase& fake) {
  auto card = std::make_unique<FakeCard>(fake.model);
  if (fake.model.lost == Lost::Stale) {
    card->SetModel(FakeModel{fake.model.reportedSectors});
    const CheckSecrets earlier{{{0x5EED, 0xEA21}, 0xEA21}, 0xEA21};
    RunFlags flags;
    CapacityCheckResult unused;
    // Only the stamps it leaves matter: they are what a stale card shows a later check.
    static_cast<void>(CheckCapacity(*card, {}, CapacityCheckOptions{}, earlier, flags, {}, unused));
    card->SetModel(fake.model);
  }
  return card;
}

}  // namespace cardwright
