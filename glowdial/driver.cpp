// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver.h"

#include "config.h"

#include <hidapi.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace glowdial {
namespace {

constexpr std::size_t ReportSize = 64;
constexpr char ReportPrefix[] = "04aa01000000";

// hidapi keeps process-wide state (its lazy init, the global error text) that enumeration and open
// both touch; the monitor thread and the user-interface thread must not run them at the same time.
std::mutex hidLock;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c - 'a' + 10;
}

// Decodes lower-case hex text into bytes at the start of a zero-filled report.
std::array<unsigned char, ReportSize> reportFromHex(const std::string& hex)
{
    std::array<unsigned char, ReportSize> report{};
    for (std::size_t i = 0; i + 1 < hex.size() && i / 2 < report.size(); i += 2) {
        report[i / 2] = static_cast<unsigned char>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1]));
    }
    return report;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// hidapi reports errors as wide text (UTF-32 on Linux).
std::string toUtf8(const wchar_t* text)
{
    std::string out;
    for (; *text != L'\0'; ++text) {
        appendUtf8(out, static_cast<char32_t>(*text));
    }
    return out;
}

Error writeError(hid_device* device)
{
    const wchar_t* text = hid_error(device);
    if (text == nullptr || *text == L'\0') {
        return Error{"hidapi: unknown failure", {}};
    }
    return Error{"hidapi: " + toUtf8(text), {}};
}

// hidapi does not say why an open failed; the system does, when asked again. A refusal means the
// device node lacks the permission that the udev rule gives it when the screen is plugged in.
std::string accessHint(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno != EACCES && errno != EPERM) {
        return {};
    }
    return "cannot open the screen at " + path + ": " + std::strerror(errno) +
           ". The screen needs Glowdial's udev rule (70-glowdial.rules in /usr/lib/udev/rules.d or "
           "/etc/udev/rules.d); once it is installed, unplug the screen and plug it in again.";
}

// Opens the last matching interface in enumeration order, or says why it cannot.
std::optional<Error> openScreen(hid_device*& device)
{
    const std::lock_guard lock(hidLock);
    hid_device_info* devices = hid_enumerate(vendorID, productID);
    if (devices == nullptr) {
        return Error{"screen not connected", {}};
    }
    const hid_device_info* last = devices;
    while (last->next != nullptr) {
        last = last->next;
    }
    device = hid_open_path(last->path);
    const std::string path = last->path;
    hid_free_enumeration(devices);
    if (device == nullptr) {
        return Error{"hidapi: failed to open device", accessHint(path)};
    }
    return std::nullopt;
}

} // namespace

bool isScreenConnected()
{
    const std::lock_guard lock(hidLock);
    hid_device_info* devices = hid_enumerate(vendorID, productID);
    const bool connected = devices != nullptr;
    hid_free_enumeration(devices);
    return connected;
}

std::string transBrightnessLevel(int level)
{
    const int clamped = level < 5 ? 5 : level;
    // The screen's firmware expects exactly this double-precision order with truncation: 70 gives
    // 0x3E, not the 0x3F that integer arithmetic would give.
    const double scaled = static_cast<double>(clamped) / 100.0 * 90.0;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(static_cast<int>(scaled)));
    return digits;
}

std::optional<Error> setBrightness(int level)
{
    if (level < 0 || level > 100) {
        return Error{"brightness level must be between 0 and 100", {}};
    }
    const std::string deviceByte = transBrightnessLevel(level);

    hid_device* device = nullptr;
    if (auto error = openScreen(device)) {
        return error;
    }

    const auto report = reportFromHex(ReportPrefix + deviceByte);
    std::optional<Error> result;
    if (hid_write(device, report.data(), report.size()) < 0) {
        result = writeError(device);
    }
    hid_close(device);
    return result;
}

} // namespace glowdial
