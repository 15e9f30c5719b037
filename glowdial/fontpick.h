// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace glowdial {

// The system font folder, then the user's own (when HOME is set).
std::vector<std::filesystem::path> fontFolders();

// The first installed font file, walking the folders in order and each one recursively in lexical
// order, whose path contains one of the CJK font names the window text is meant for. Missing or
// unreadable folders contribute nothing.
std::optional<std::filesystem::path> FontPick(const std::vector<std::filesystem::path>& folders);

} // namespace glowdial
