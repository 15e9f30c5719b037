// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {

// Errors of a broker's open besides those of open(2) itself.
inline constexpr int kBrokerNotAuthorized = EACCES;  // the user was not allowed, or dismissed the question
inline constexpr int kBrokerBusy = EBUSY;            // another program holds the card exclusively
inline constexpr int kBrokerOtherDevice = ESTALE;    // the device is no longer the card the drive map names
inline constexpr int kBrokerUnreachable = EHOSTDOWN;  // the service that opens devices did not answer

// Why the system's disk service turned a step down, beyond the step's errno value: the user's answer
// to the authorization question, the system's rules, or the service itself being gone.
enum class Refusal {
  None,
  Dismissed,       // the user dismissed the question
  NotAuthorized,   // the rules do not allow this user, or allow only after a question none could ask
  QuestionNeeded,  // the rules allow this user after a question, and no question was allowed yet
  ServiceGone,     // the service ended or stopped answering
};

// Whether the refusal concerns the user's authorization rather than the service.
constexpr bool IsAuthorizationRefusal(Refusal refusal) {
  return refusal == Refusal::Dismissed || refusal == Refusal::NotAuthorized || refusal == Refusal::QuestionNeeded;
}

// Reaching the disk behind a drive of the drive map: root opens it directly, a user through the
// system's disk service. Every open is checked to fall on the card the map names.
class DeviceBroker {
 public:
  virtual ~DeviceBroker() = default;

  // Opens drive n's disk or image (1 = A:) with open(2) flags such as O_RDWR, O_EXCL or O_DIRECT:
  // 0 with `fd` set, or an errno value (one of the kBroker ones above, or the system's own).
  [[nodiscard]] virtual int OpenDrive(int driveNumber, int flags, UniqueFd& fd) = 0;
  // Unmounts every file system mounted from the drive's disk and its partitions; answers the mount
  // points that stay mounted, none when all went (or nothing was mounted, as from an image).
  virtual std::vector<std::string> Unmount(int driveNumber) = 0;
  // Mount points of the file systems mounted from the drive's disk or its partitions that a program
  // still uses, found before any of them is unmounted, so that a run that cannot have them all
  // unmounts none.
  virtual std::vector<std::string> BusyMounts(int driveNumber) = 0;
  // Asks the system to read the drive's partition table again; false when it could not be asked.
  [[nodiscard]] virtual bool Reread(int driveNumber) = 0;
  // The first refusal of a step since the last call, None when there was none; asking forgets it.
  [[nodiscard]] virtual Refusal TakeRefusal() = 0;
  // Whether a step may ask the user for an authorization (a password) now. Steps that may not are
  // refused where one would be needed, as when the user declined. Nothing asks before it is allowed.
  virtual void AllowQuestions(bool allowed) = 0;
};

// Allows the broker's questions for as long as it lives: from the user's Format to the run's end, so
// listing and looking at cards never asks for a password, and a run asks at most once, at its start.
class QuestionsAllowed {
 public:
  explicit QuestionsAllowed(DeviceBroker& broker) : broker_(broker) { broker_.AllowQuestions(true); }
  ~QuestionsAllowed() { broker_.AllowQuestions(false); }
  QuestionsAllowed(const QuestionsAllowed&) = delete;
  QuestionsAllowed& operator=(const QuestionsAllowed&) = delete;

 private:
  DeviceBroker& broker_;
};

}  // namespace cardwright::platform
