// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The embedded images, drawn at build time by drawstatic and compiled in as Qt resources.

namespace glowdial::images {

inline constexpr char ico[] = ":/glowdial/ico.png";
inline constexpr char deviceOnlineIco[] = ":/glowdial/deviceOnlineIco.png";
inline constexpr char deviceOfflineIco[] = ":/glowdial/deviceOfflineIco.png";
inline constexpr char ZelkovaLogo[] = ":/glowdial/ZelkovaLogo.png";

} // namespace glowdial::images
