/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Faults that a test plans for the test builds of the library, read from the environment variable
 * SDHOST_FAULT_PLAN when the library starts (the DDSysInit that no other one precedes). The plan is a
 * list of items separated by ';', numbers in C notation (12, 0x607):
 *   sysinit=X              DDSysInit answers X
 *   init=X                 DDInit answers X
 *   write-refused=S:X      a device write that covers sector S fails with X and writes nothing
 *   write-flaky=S:N        the first N tries of device writes that cover sector S fail with SDHOST_IO_ERROR
 *   gone-after-writes=K    after K write calls the card stops answering
 *   flush-fails=1          the flush when a context closes fails, as fsync does for a card that lost
 *                          what it was given
 * A device write is what the library hands the medium: with writes in flight it may hold several
 * DDWritePT calls that continue one another, and its failure is reported by a later call.
 *   erase-refused=U:X      a DDErase that covers the first sector of erase unit U (8192 sectors) answers X
 * A plan that cannot be read makes DDSysInit fail with SDHOST_NOT_READY and a line on stderr. */
#ifndef SDHOST_FAULT_PLAN_H
#define SDHOST_FAULT_PLAN_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sdhost/sd_host_api.h"

enum { kFaultEraseUnitSectors = 8192 };

static struct {
  int32_t sysInitStatus;
  int32_t initStatus;
  int refuseWrite;
  uint32_t refusedSector;
  int32_t refusedWriteStatus;
  int flakyWrite;
  uint32_t flakySector;
  uint32_t flakyTries;
  int goneAfterWrites;
  uint32_t writesBeforeGone;
  int flushFails;
  int refuseErase;
  uint32_t refusedUnit;
  int32_t refusedEraseStatus;
  uint32_t writes;
} faultPlan;

/* One number at the start of text; *end points behind it. */
static int FaultNumber(const char* text, char** end, uint32_t* value) {
  errno = 0;
  const unsigned long number = strtoul(text, end, 0);
  if (*end == text || errno != 0 || number > UINT32_MAX) return 0;
  *value = (uint32_t)number;
  return 1;
}

static int FaultCount(const char* text, uint32_t* value) {
  char* end = NULL;
  return FaultNumber(text, &end, value) && *end == '\0';
}

/* "N:X": a place and the status that refuses it. */
static int FaultRefusal(const char* text, uint32_t* place, int32_t* status) {
  char* end = NULL;
  uint32_t value = 0;
  if (!FaultNumber(text, &end, place) || *end != ':' || !FaultCount(end + 1, &value)) return 0;
  *status = (int32_t)value;
  return 1;
}

static int FaultItem(char* item) {
  char* equals = strchr(item, '=');
  if (equals == NULL) return 0;
  *equals = '\0';
  const char* value = equals + 1;
  uint32_t number = 0;
  if (strcmp(item, "sysinit") == 0 && FaultCount(value, &number)) {
    faultPlan.sysInitStatus = (int32_t)number;
    return 1;
  }
  if (strcmp(item, "init") == 0 && FaultCount(value, &number)) {
    faultPlan.initStatus = (int32_t)number;
    return 1;
  }
  if (strcmp(item, "write-refused") == 0) {
    faultPlan.refuseWrite = FaultRefusal(value, &faultPlan.refusedSector, &faultPlan.refusedWriteStatus);
    return faultPlan.refuseWrite;
  }
  if (strcmp(item, "write-flaky") == 0) {
    int32_t tries = 0;
    faultPlan.flakyWrite = FaultRefusal(value, &faultPlan.flakySector, &tries);
    faultPlan.flakyTries = (uint32_t)tries;
    return faultPlan.flakyWrite;
  }
  if (strcmp(item, "gone-after-writes") == 0) {
    faultPlan.goneAfterWrites = FaultCount(value, &faultPlan.writesBeforeGone);
    return faultPlan.goneAfterWrites;
  }
  if (strcmp(item, "flush-fails") == 0 && FaultCount(value, &number)) {
    faultPlan.flushFails = number != 0;
    return 1;
  }
  if (strcmp(item, "erase-refused") == 0) {
    faultPlan.refuseErase = FaultRefusal(value, &faultPlan.refusedUnit, &faultPlan.refusedEraseStatus);
    return faultPlan.refuseErase;
  }
  return 0;
}

static inline int32_t FaultPlanStart(void) {
  memset(&faultPlan, 0, sizeof faultPlan);
  const char* text = getenv("SDHOST_FAULT_PLAN");
  if (text == NULL || *text == '\0') return 0;
  char* copy = strdup(text);
  if (copy == NULL) return SDHOST_OUT_OF_MEMORY;
  int readable = 1;
  char* rest = NULL;
  for (char* item = strtok_r(copy, ";", &rest); item != NULL && readable; item = strtok_r(NULL, ";", &rest)) {
    readable = FaultItem(item);
  }
  free(copy);
  if (!readable) {
    fprintf(stderr, "sdhost: unreadable fault plan \"%s\"\n", text);
    return SDHOST_NOT_READY;
  }
  return faultPlan.sysInitStatus;
}

static inline int32_t FaultPlanInit(void) { return faultPlan.initStatus; }

static inline int FaultPlanCardGone(void) {
  return faultPlan.goneAfterWrites && faultPlan.writes >= faultPlan.writesBeforeGone;
}

static inline void FaultPlanCountWrite(void) { ++faultPlan.writes; }

static inline int FaultPlanFlushFails(void) { return faultPlan.flushFails; }

/* One try of a device write: the planned refusal when it covers the refused sector, SDHOST_IO_ERROR
 * while the planned flaky tries last. */
static inline int32_t FaultPlanWriteTry(uint32_t firstSector, uint32_t count) {
  if (faultPlan.refuseWrite && faultPlan.refusedSector >= firstSector &&
      faultPlan.refusedSector - firstSector < count) {
    return faultPlan.refusedWriteStatus;
  }
  if (faultPlan.flakyWrite && faultPlan.flakyTries > 0 && faultPlan.flakySector >= firstSector &&
      faultPlan.flakySector - firstSector < count) {
    --faultPlan.flakyTries;
    return SDHOST_IO_ERROR;
  }
  return 0;
}

static inline int32_t FaultPlanErase(uint32_t firstSector, uint32_t lastSector) {
  const uint64_t unitStart = (uint64_t)faultPlan.refusedUnit * kFaultEraseUnitSectors;
  if (faultPlan.refuseErase && unitStart >= firstSector && unitStart <= lastSector) {
    return faultPlan.refusedEraseStatus;
  }
  return 0;
}

#endif
