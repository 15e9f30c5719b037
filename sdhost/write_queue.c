/* SPDX-License-Identifier: GPL-3.0-or-later */
#define _GNU_SOURCE

#include "sdhost/write_queue.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sdhost/sd_host_api.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

enum { kBufferAlignment = 4096 }; /* satisfies O_DIRECT for every logical block size up to a page */
enum { kHaltRecheckNanoseconds = 200 * 1000 * 1000 }; /* how soon a stalled card's wait sees a halt */

static void EndTry(WriteQueue* queue, WriteSlot* slot, int result);

void WriteQueueInit(WriteQueue* queue, int fd, int tries, WriteTryFault fault, WriteErrorStatus errorStatus,
                    WriteHalted halted) {
  memset(queue, 0, sizeof *queue);
  queue->fd = fd;
  queue->tries = tries;
  queue->fault = fault;
  queue->errorStatus = errorStatus;
  queue->halted = halted;
}

static int Halted(const WriteQueue* queue) { return queue->halted != NULL && queue->halted(); }

static int32_t Allocate(WriteQueue* queue) {
  if (queue->memory != NULL) return 0;
  void* memory = NULL;
  if (posix_memalign(&memory, kBufferAlignment, (size_t)kQueueSlots * kQueueSlotBytes) != 0) {
    return SDHOST_OUT_OF_MEMORY;
  }
  queue->memory = memory;
  for (size_t i = 0; i < kQueueSlots; ++i) queue->slots[i].data = queue->memory + i * kQueueSlotBytes;
  queue->ring = io_uring_queue_init(kQueueSlots, &queue->uring, 0) == 0;
  return 0;
}

static void Release(WriteSlot* slot) {
  slot->state = kSlotFree;
  slot->length = 0;
  slot->written = 0;
  slot->tries = 0;
  slot->planned = 0;
}

/* The rest of the slot written before returning: the bytes written, or -errno. */
static int WriteRest(const WriteQueue* queue, const WriteSlot* slot) {
  size_t done = slot->written;
  while (done < slot->length) {
    const ssize_t n = pwrite(queue->fd, slot->data + done, slot->length - done, (off_t)(slot->offset + done));
    if (n < 0 && errno == EINTR && !Halted(queue)) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    done += (size_t)n;
  }
  return (int)(done - slot->written);
}

/* Hands the rest of the slot to the ring; false when the ring does not take it. */
static int Submit(WriteQueue* queue, WriteSlot* slot, int* error) {
  struct io_uring_sqe* entry = io_uring_get_sqe(&queue->uring);
  if (entry == NULL) {
    *error = -EBUSY;
    return 0;
  }
  /* A planned fault travels the ring as a no-op, so it ends the way a failing device write does. */
  if (slot->planned != 0) {
    io_uring_prep_nop(entry);
  } else {
    io_uring_prep_write(entry, queue->fd, slot->data + slot->written, (unsigned)(slot->length - slot->written),
                        slot->offset + slot->written);
    /* Straight to the ring's workers: a first try that must not block, refused and made again, is
     * counted twice by the kernel's I/O throttling (cgroup limits), which would halve the card's speed. */
    io_uring_sqe_set_flags(entry, IOSQE_ASYNC);
  }
  io_uring_sqe_set_data(entry, slot);
  int submitted;
  do {
    submitted = io_uring_submit(&queue->uring);
  } while (submitted == -EINTR);
  if (submitted >= 0) return 1;
  /* The entry stays queued; as a no-op without a slot, no later submission writes from this buffer. */
  io_uring_prep_nop(entry);
  io_uring_sqe_set_data(entry, NULL);
  *error = submitted;
  return 0;
}

/* Starts one try of the slot's write, or (fresh = 0) goes on with a write the device took in part. */
static void StartTry(WriteQueue* queue, WriteSlot* slot, int fresh) {
  if (fresh) {
    ++slot->tries;
    slot->written = 0;
    slot->planned = queue->fault != NULL ? queue->fault(slot->offset, slot->length) : 0;
  }
  slot->state = kSlotInFlight;
  if (!queue->ring) {
    EndTry(queue, slot, slot->planned != 0 ? 0 : WriteRest(queue, slot));
    return;
  }
  int error = 0;
  if (!Submit(queue, slot, &error)) {
    EndTry(queue, slot, error);
    return;
  }
  ++queue->inFlight;
}

/* What one try came to: bytes written, or -errno. A medium that failed is tried again while tries
 * are left; the first failure stays for the next report. */
static void EndTry(WriteQueue* queue, WriteSlot* slot, int result) {
  int32_t status = slot->planned;
  if (status == 0) {
    if (result > 0) {
      slot->written += (size_t)result;
      if (slot->written < slot->length) {
        StartTry(queue, slot, 0);
      } else {
        Release(slot);
      }
      return;
    }
    if (result == -EINTR && !Halted(queue)) {
      StartTry(queue, slot, 0);
      return;
    }
    status = result == 0 ? SDHOST_IO_ERROR : result == -EINTR ? SDHOST_INTERRUPTED : queue->errorStatus(-result);
  }
  if (status == SDHOST_IO_ERROR && slot->tries < queue->tries) {
    StartTry(queue, slot, 1);
    return;
  }
  if (queue->failure == 0) queue->failure = status;
  Release(slot);
}

/* Takes the writes that have ended, waiting for one first when `wait` is set; false when the ring
 * cannot be waited on. */
static int Reap(WriteQueue* queue, int wait) {
  while (queue->inFlight > 0) {
    if (wait && Halted(queue)) {
      if (queue->failure == 0) queue->failure = SDHOST_INTERRUPTED;
      return 0;
    }
    struct io_uring_cqe* completion = NULL;
    /* A halt asked for just before the wait began interrupts nothing, so the wait looks again now and then. */
    struct __kernel_timespec recheck = {.tv_sec = 0, .tv_nsec = kHaltRecheckNanoseconds};
    const int got = wait ? io_uring_wait_cqe_timeout(&queue->uring, &completion, &recheck)
                         : io_uring_peek_cqe(&queue->uring, &completion);
    if (got == -EINTR || (wait && got == -ETIME)) continue;
    if (got != 0) return got == -EAGAIN;
    WriteSlot* slot = io_uring_cqe_get_data(completion);
    const int result = completion->res;
    io_uring_cqe_seen(&queue->uring, completion);
    if (slot == NULL) continue;
    --queue->inFlight;
    EndTry(queue, slot, result);
    wait = 0;
  }
  return 1;
}

static void LaunchFilling(WriteQueue* queue) {
  WriteSlot* slot = queue->filling;
  if (slot == NULL) return;
  queue->filling = NULL;
  StartTry(queue, slot, 1);
}

/* Every write added has ended, or the ring cannot be waited on. */
static void Drain(WriteQueue* queue) {
  LaunchFilling(queue);
  while (queue->inFlight > 0) {
    if (!Reap(queue, 1)) {
      if (queue->failure == 0) queue->failure = SDHOST_IO_ERROR;
      return;
    }
  }
}

static int Overlaps(const WriteQueue* queue, uint64_t offset, size_t length) {
  for (size_t i = 0; i < kQueueSlots; ++i) {
    const WriteSlot* slot = &queue->slots[i];
    if (slot->state != kSlotFree && offset < slot->offset + slot->length && slot->offset < offset + length) return 1;
  }
  return 0;
}

/* A free slot, after waiting for one when all are busy; NULL when the ring cannot be waited on. */
static WriteSlot* TakeSlot(WriteQueue* queue) {
  for (;;) {
    for (size_t i = 0; i < kQueueSlots; ++i) {
      if (queue->slots[i].state == kSlotFree) return &queue->slots[i];
    }
    if (queue->inFlight == 0 || !Reap(queue, 1)) return NULL;
  }
}

static int Continues(const WriteSlot* slot, uint64_t offset) {
  return slot->offset + slot->length == offset && slot->length < kQueueSlotBytes;
}

int32_t WriteQueueAdd(WriteQueue* queue, const uint8_t* data, size_t length, uint64_t offset) {
  const int32_t allocated = Allocate(queue);
  if (allocated != 0) return allocated;
  if (queue->ring && !Reap(queue, 0) && queue->failure == 0) queue->failure = SDHOST_IO_ERROR;
  if (queue->failure == 0 && Overlaps(queue, offset, length)) Drain(queue);
  if (queue->failure != 0) return WriteQueueFinish(queue);
  while (length > 0) {
    if (queue->filling != NULL && !Continues(queue->filling, offset)) LaunchFilling(queue);
    if (queue->filling == NULL) {
      WriteSlot* slot = TakeSlot(queue);
      if (slot == NULL && queue->failure == 0) queue->failure = SDHOST_IO_ERROR;
      if (queue->failure != 0) return WriteQueueFinish(queue);
      slot->offset = offset;
      slot->state = kSlotFilling;
      queue->filling = slot;
    }
    WriteSlot* slot = queue->filling;
    const size_t room = kQueueSlotBytes - slot->length;
    const size_t piece = length < room ? length : room;
    memcpy(slot->data + slot->length, data, piece);
    slot->length += piece;
    data += piece;
    offset += piece;
    length -= piece;
    if (slot->length == kQueueSlotBytes) LaunchFilling(queue);
  }
  /* A buffer waits to fill only while the device has other writes to do. */
  if (queue->inFlight == 0) LaunchFilling(queue);
  return queue->failure != 0 ? WriteQueueFinish(queue) : 0;
}

int32_t WriteQueueFinish(WriteQueue* queue) {
  Drain(queue);
  const int32_t failure = queue->failure;
  queue->failure = 0;
  return failure;
}

/* Buffers of a halted queue that the kernel may still read for writes in flight are never freed or
 * reused: they stay the process's until it ends. A leak checker is told so, since the library may be
 * unloaded first. */
static void Abandon(void* memory) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(memory);
#else
  (void)memory;
#endif
}

int32_t WriteQueueClose(WriteQueue* queue) {
  const int32_t status = Halted(queue) ? SDHOST_INTERRUPTED : WriteQueueFinish(queue);
  if (queue->ring) io_uring_queue_exit(&queue->uring);
  if (queue->inFlight == 0) {
    free(queue->memory);
  } else {
    Abandon(queue->memory);
  }
  memset(queue, 0, sizeof *queue);
  return status;
}
