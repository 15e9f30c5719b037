/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The shipping libraries plan no faults. */
#ifndef SDHOST_NO_FAULT_PLAN_H
#define SDHOST_NO_FAULT_PLAN_H

#include <stdint.h>

static inline int32_t FaultPlanStart(void) { return 0; }
static inline int32_t FaultPlanInit(void) { return 0; }
static inline int FaultPlanCardGone(void) { return 0; }
static inline void FaultPlanCountWrite(void) {}
static inline int FaultPlanFlushFails(void) { return 0; }
static inline int32_t FaultPlanWriteTry(uint32_t firstSector, uint32_t count) {
  (void)firstSector;
  (void)count;
  return 0;
}
static inline int32_t FaultPlanErase(uint32_t firstSector, uint32_t lastSector) {
  (void)firstSector;
  (void)lastSector;
  return 0;
}

#endif
