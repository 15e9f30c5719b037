// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>

#include "cardwright/resources/string_library.h"

namespace cardwright {

// The program's English texts, addressed by the ids the dialogs and messages use. An id the table
// does not hold gives an empty text. The dialogs look their texts up through ProgramResources, which
// answers from a language library while one is loaded.
std::string LoadString(int id);

// The whole English table: the ids every language library carries.
std::span<const CardwrightString> EnglishStrings();

// Ids that code refers to by name.
namespace text {
inline constexpr int kAboutMenu = 101;
inline constexpr int kFormatButton = 202;
inline constexpr int kExitButton = 203;
inline constexpr int kRefreshButton = 205;
inline constexpr int kConfirmFormat = 207;
inline constexpr int kFormatComplete = 208;
inline constexpr int kWriteProtected = 209;
inline constexpr int kCardRemoved = 210;
inline constexpr int kCouldNotFormat = 211;
inline constexpr int kCouldNotFormatReinsert = 213;
inline constexpr int kOutOfMemory = 214;
inline constexpr int kCardInUse = 215;
inline constexpr int kCardInUseMeanwhile = 216;
inline constexpr int kFormatCompleteRemoveCard = 218;
inline constexpr int kRightsMissing = 219;
inline constexpr int kLibraryMissing = 220;
inline constexpr int kWriteProtectedSwitch = 222;
inline constexpr int kFormatNotice = 223;
inline constexpr int kFormattingCaption = 224;
inline constexpr int kSizeAdjustmentLabel = 225;
inline constexpr int kFormatTypeLabel = 226;
inline constexpr int kSizeAdjustmentOff = 228;
inline constexpr int kSizeAdjustmentOn = 229;
inline constexpr int kTypeFullOverwrite = 231;
inline constexpr int kOptionCaption = 238;
inline constexpr int kOptionLabel = 239;
inline constexpr int kOptionButton = 240;
inline constexpr int kCancelButton = 241;
inline constexpr int kOverwriteErase = 242;
inline constexpr int kOverwriteEraseOff = 243;
inline constexpr int kFlashErase = 244;
inline constexpr int kFlashEraseOff = 245;
inline constexpr int kFlashEraseNotSupported = 246;
inline constexpr int kFormatProgress = 247;
inline constexpr int kFormatProgressStart = 248;
inline constexpr int kFlashEraseStart = 249;
inline constexpr int kOverwriteAndFlashEraseFormat = 250;
inline constexpr int kOverwriteFormat = 251;
inline constexpr int kOverwriteEraseStart = 252;
inline constexpr int kOverwriteFormatFlashUnsupported = 254;
inline constexpr int kCouldNotFormatRemoveCard = 255;
inline constexpr int kBothErasesSkipped = 256;
inline constexpr int kFullFormatFlashSkipped = 257;
inline constexpr int kOverwriteSkipped = 258;
inline constexpr int kCardNotSupported = 259;
inline constexpr int kTypeFullErase = 260;
inline constexpr int kUnsupportedSystem = 261;
inline constexpr int kFlashEraseSkipped = 262;
inline constexpr int kFlashEraseFormat = 265;
inline constexpr int kTypeQuick = 266;
inline constexpr int kQuickFormatFlashUnsupported = 267;
inline constexpr int kLabelInvalid = 268;
inline constexpr int kConfirmQuickFormat = 269;
inline constexpr int kSuspendDetected = 270;
inline constexpr int kStandbyDetected = 271;
inline constexpr int kTrademarkNotice = 272;
inline constexpr int kCardStillMounted = 273;  // followed by the mount points, one a line
inline constexpr int kCardChanged = 274;
// A run that formatted the card but failed a last step: the first two are followed by a reason.
inline constexpr int kFormattedLabelFailed = 275;
inline constexpr int kFormattedHousekeepingFailed = 276;
inline constexpr int kFormattedTableNotReread = 277;
// What the card holds after a run that stopped or failed, from what the run wrote; "%s" is a sector.
inline constexpr int kNothingWritten = 278;
inline constexpr int kWrittenByCapacityCheck = 279;
inline constexpr int kWrittenByOverwrite = 280;
inline constexpr int kWrittenByFlashErase = 281;
inline constexpr int kWrittenByFormat = 282;
// Why a last step failed.
inline constexpr int kReasonCardFailed = 283;
inline constexpr int kReasonRootFull = 284;
inline constexpr int kReasonUnknownVolume = 285;
inline constexpr int kReasonCardRemoved = 286;
inline constexpr int kReasonStopped = 287;
// Why the system's disk service turned a format down; the last is followed by what the card holds.
inline constexpr int kAuthorizationDismissed = 288;
inline constexpr int kAuthorizationRefused = 289;
inline constexpr int kDiskServiceGone = 290;
}  // namespace text

}  // namespace cardwright
