// SPDX-License-Identifier: GPL-3.0-or-later
#include "fontpick.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace glowdial {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> WantedFonts{"msyh.ttf", "simhei.ttf", "simsun.ttc", "simkai.ttf"};

bool isFontFile(const fs::path& path)
{
    std::string name = path.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.ends_with(".ttf") || name.ends_with(".ttc") || name.ends_with(".otf");
}

// Depth first, entries sorted by name. Symbolic links to folders are not followed, so a link cycle
// cannot trap the walk.
void listFontFiles(const fs::path& folder, std::vector<fs::path>& out)
{
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
        if (entry.is_directory(error) && !entry.is_symlink(error)) {
            listFontFiles(entry.path(), out);
        } else if (isFontFile(entry.path())) {
            out.push_back(entry.path());
        }
    }
}

} // namespace

std::vector<fs::path> fontFolders()
{
    std::vector<fs::path> folders{"/usr/share/fonts"};
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folders.push_back(fs::path(home) / ".local/share/fonts");
    }
    return folders;
}

std::optional<fs::path> FontPick(const std::vector<fs::path>& folders)
{
    std::vector<fs::path> files;
    for (const fs::path& folder : folders) {
        listFontFiles(folder, files);
    }
    for (const fs::path& file : files) {
        const std::string text = file.string();
        for (std::string_view wanted : WantedFonts) {
            if (text.find(wanted) != std::string::npos) {
                return file;
            }
        }
    }
    return std::nullopt;
}

} // namespace glowdial
