/* SPDX-License-Identifier: GPL-3.0-or-later */
#include "fakehid.h"

#include <hidapi.h>

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

enum { MAX_DEVICES = 8 };

struct hid_device_ {
    wchar_t error[FAKEHID_MAX_ERROR];
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char paths[MAX_DEVICES][FAKEHID_MAX_PATH];
static int device_count;
static int enumerations_left = -1;
static int open_fails;
static int write_fails;
static wchar_t write_error[FAKEHID_MAX_ERROR];
static struct fakehid_log log_;

void fakehid_reset(void)
{
    pthread_mutex_lock(&lock);
    device_count = 0;
    enumerations_left = -1;
    open_fails = 0;
    write_fails = 0;
    memset(&log_, 0, sizeof log_);
    pthread_mutex_unlock(&lock);
}

void fakehid_plug(const char *path)
{
    pthread_mutex_lock(&lock);
    if (device_count < MAX_DEVICES) {
        strncpy(paths[device_count], path, FAKEHID_MAX_PATH - 1);
        paths[device_count][FAKEHID_MAX_PATH - 1] = '\0';
        ++device_count;
    }
    pthread_mutex_unlock(&lock);
}

void fakehid_unplug_all(void)
{
    pthread_mutex_lock(&lock);
    device_count = 0;
    pthread_mutex_unlock(&lock);
}

void fakehid_unplug_after(int enumerations)
{
    pthread_mutex_lock(&lock);
    enumerations_left = enumerations;
    pthread_mutex_unlock(&lock);
}

void fakehid_fail_open(int fail)
{
    pthread_mutex_lock(&lock);
    open_fails = fail;
    pthread_mutex_unlock(&lock);
}

void fakehid_fail_write(const wchar_t *error_text)
{
    pthread_mutex_lock(&lock);
    write_fails = error_text != NULL;
    if (error_text != NULL) {
        wcsncpy(write_error, error_text, FAKEHID_MAX_ERROR - 1);
        write_error[FAKEHID_MAX_ERROR - 1] = L'\0';
    }
    pthread_mutex_unlock(&lock);
}

struct fakehid_log fakehid_snapshot(void)
{
    pthread_mutex_lock(&lock);
    struct fakehid_log copy = log_;
    pthread_mutex_unlock(&lock);
    return copy;
}

struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    pthread_mutex_lock(&lock);
    ++log_.enumerations;
    log_.enumerated_vendor = vendor_id;
    log_.enumerated_product = product_id;
    if (enumerations_left == 0) {
        device_count = 0;
    } else if (enumerations_left > 0) {
        --enumerations_left;
    }
    struct hid_device_info *head = NULL;
    for (int i = device_count - 1; i >= 0; --i) {
        struct hid_device_info *info = calloc(1, sizeof *info);
        info->path = strdup(paths[i]);
        info->vendor_id = vendor_id;
        info->product_id = product_id;
        info->next = head;
        head = info;
    }
    pthread_mutex_unlock(&lock);
    return head;
}

void hid_free_enumeration(struct hid_device_info *devs)
{
    while (devs != NULL) {
        struct hid_device_info *next = devs->next;
        free(devs->path);
        free(devs);
        devs = next;
    }
}

hid_device *hid_open_path(const char *path)
{
    pthread_mutex_lock(&lock);
    hid_device *device = NULL;
    if (!open_fails) {
        ++log_.opens;
        strncpy(log_.opened_path, path, FAKEHID_MAX_PATH - 1);
        device = calloc(1, sizeof *device);
    }
    pthread_mutex_unlock(&lock);
    return device;
}

int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    pthread_mutex_lock(&lock);
    ++log_.writes;
    log_.written_length = length;
    memcpy(log_.written, data, length < FAKEHID_MAX_REPORT ? length : FAKEHID_MAX_REPORT);
    int result = (int)length;
    if (write_fails) {
        wcscpy(dev->error, write_error);
        result = -1;
    }
    pthread_mutex_unlock(&lock);
    return result;
}

const wchar_t *hid_error(hid_device *dev)
{
    return dev != NULL ? dev->error : L"";
}

void hid_close(hid_device *dev)
{
    pthread_mutex_lock(&lock);
    ++log_.closes;
    pthread_mutex_unlock(&lock);
    free(dev);
}
