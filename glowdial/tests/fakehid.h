// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* A scriptable stand-in for hidapi, linked into the tests instead of the real library. It implements the
   hidapi calls the driver makes and records what they were asked to do. All calls are thread-safe, since
   the device monitor enumerates from its own thread. */

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { FAKEHID_MAX_PATH = 128, FAKEHID_MAX_REPORT = 256, FAKEHID_MAX_ERROR = 128 };

struct fakehid_log {
    int enumerations;
    unsigned short enumerated_vendor;
    unsigned short enumerated_product;
    int opens;
    char opened_path[FAKEHID_MAX_PATH];
    int writes;
    size_t written_length;
    unsigned char written[FAKEHID_MAX_REPORT];
    int closes;
};

/* Forgets every device, failure and record. */
void fakehid_reset(void);
/* Appends a matching record with this path to what hid_enumerate returns. */
void fakehid_plug(const char *path);
void fakehid_unplug_all(void);
/* The records vanish after this many further enumerations (a screen pulled out between two calls). */
void fakehid_unplug_after(int enumerations);
void fakehid_fail_open(int fail);
/* Makes hid_write fail, with hid_error giving this text; NULL makes writes succeed again. */
void fakehid_fail_write(const wchar_t *error_text);
/* A consistent snapshot of the records. */
struct fakehid_log fakehid_snapshot(void);

#ifdef __cplusplus
}
#endif
