/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The writes of one open card, kept in flight. A write is copied into one of a few aligned buffers and
 * the call returns while the kernel writes earlier buffers through io_uring; writes that continue one
 * another share a buffer, so the device sees large transfers, several at a time. Where io_uring cannot
 * be had (a kernel or sandbox without it) each buffer is written before the call returns.
 *
 * A failed write is kept until the queue is next added to or finished, which reports it once, after
 * every write before it has ended; a write that overlaps one in flight waits for it, so the device
 * sees the card's writes in the order they were made. A wait that a signal interrupts after the program
 * asked to halt ends with SDHOST_INTERRUPTED, so a card that stalls cannot hold the program for ever. */
#ifndef SDHOST_WRITE_QUEUE_H
#define SDHOST_WRITE_QUEUE_H

#include <liburing.h>
#include <stddef.h>
#include <stdint.h>

enum {
  kQueueSlots = 8,          /* buffers, and so writes in flight at most */
  kQueueSlotBytes = 1 << 20 /* one buffer; a multiple of every logical block size up to a page */
};

/* What one try of a device write meets before it is made: 0, or the status it fails with (the test
 * builds' planned faults). */
typedef int32_t (*WriteTryFault)(uint64_t offset, size_t length);
/* The status that an errno of a failed write is reported as. */
typedef int32_t (*WriteErrorStatus)(int error);
/* Whether the program has asked to stop at once: a wait that a signal interrupts then ends instead of
 * waiting again. May be NULL. */
typedef int (*WriteHalted)(void);

typedef enum { kSlotFree, kSlotFilling, kSlotInFlight } WriteSlotState;

typedef struct {
  uint8_t* data;
  uint64_t offset;  /* where the buffer goes on the device */
  size_t length;    /* bytes in the buffer */
  size_t written;   /* bytes the device has taken; a short write goes on from here */
  int tries;
  int32_t planned;  /* a planned fault this try ends with instead of a write */
  WriteSlotState state;
} WriteSlot;

typedef struct {
  int fd;
  int tries;        /* how often a write the medium fails is tried */
  WriteTryFault fault;
  WriteErrorStatus errorStatus;
  WriteHalted halted;
  uint8_t* memory;  /* every slot's buffer; allocated by the first write */
  int ring;         /* the io_uring instance is set up */
  struct io_uring uring;
  WriteSlot slots[kQueueSlots];
  WriteSlot* filling; /* the slot taking writes that continue it, or NULL */
  unsigned inFlight;
  int32_t failure;  /* the first failed write's status, until it is reported */
} WriteQueue;

/* Readies a queue over `fd`; nothing is allocated before the first write. */
void WriteQueueInit(WriteQueue* queue, int fd, int tries, WriteTryFault fault, WriteErrorStatus errorStatus,
                    WriteHalted halted);

/* Copies `length` bytes bound for `offset` and starts writing them. 0, or the status of an earlier
 * write that failed (this one is then not made), SDHOST_OUT_OF_MEMORY when there are no buffers. */
int32_t WriteQueueAdd(WriteQueue* queue, const uint8_t* data, size_t length, uint64_t offset);

/* Returns when every write added has ended: 0, or the status of the first one that failed since the
 * last report. */
int32_t WriteQueueFinish(WriteQueue* queue);

/* Finishes, as WriteQueueFinish, and frees the buffers and the ring. After a halt it does not wait for
 * writes still in flight: their buffers are left to the process. */
int32_t WriteQueueClose(WriteQueue* queue);

#endif
