// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/udisks/udisks_client.h"

#include <fcntl.h>

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QVariantMap>
#include <cerrno>
#include <cstdio>

#include "cardwright/platform/device_broker.h"

namespace cardwright::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManager = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString kBlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kUdisksError = QStringLiteral("org.freedesktop.UDisks2.Error.");
const QString kCanObtain = QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain");

// polkit leaves the user time to read its question and type a password; the bus's default of 25
// seconds does not.
constexpr int kUserAnswerTimeoutMs = 30 * 60 * 1000;
// The open flags udisks2 takes from a caller; the access mode travels as the mode argument.
constexpr int kPassedFlags = O_EXCL | O_DIRECT | O_SYNC;

int ErrorOf(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  if (IsAuthorizationRefusal(RefusalOf(name))) return kBrokerNotAuthorized;
  if (name == QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy") ||
      reply.errorMessage().contains(QStringLiteral("Device or resource busy")) ||
      reply.errorMessage().contains(QStringLiteral("target is busy"))) {
    return kBrokerBusy;
  }
  if (name.startsWith(kUdisksError)) return EIO;
  return kBrokerUnreachable;
}

QString ModeOf(int flags) {
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      return QStringLiteral("r");
    case O_WRONLY:
      return QStringLiteral("w");
    default:
      return QStringLiteral("rw");
  }
}

// A device path as udisks2 sends it: bytes ending in a zero.
QString PathFromBytes(QByteArray bytes) {
  if (bytes.endsWith('\0')) bytes.chop(1);
  return QString::fromLocal8Bit(bytes);
}

QStringList MountPointsOf(const QVariant& value) {
  QStringList points;
  if (value.metaType() != QMetaType::fromType<QDBusArgument>()) {
    for (const QByteArray& point : value.value<QByteArrayList>()) points << PathFromBytes(point);
    return points;
  }
  const QDBusArgument argument = value.value<QDBusArgument>();
  argument.beginArray();
  while (!argument.atEnd()) {
    QByteArray point;
    argument >> point;
    points << PathFromBytes(point);
  }
  argument.endArray();
  return points;
}

QVariantMap PropertiesOf(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  QVariantMap properties;
  reply.arguments().first().value<QDBusArgument>() >> properties;
  return properties;
}

QDBusMessage MethodCall(const QString& object, const QString& interface, const QString& method) {
  return QDBusMessage::createMethodCall(kService, object, interface, method);
}

std::vector<QString> ObjectPaths(const QDBusMessage& reply) {
  std::vector<QString> paths;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return paths;
  const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusObjectPath path;
    argument >> path;
    paths.push_back(path.path());
  }
  argument.endArray();
  return paths;
}

}  // namespace

Refusal RefusalOf(const QString& errorName) {
  if (errorName == kUdisksError + QStringLiteral("NotAuthorizedDismissed")) return Refusal::Dismissed;
  // NotAuthorized, and NotAuthorizedCanObtain: polkit would have asked, but might not (a call that
  // told it not to) or could not (no agent to ask through).
  if (errorName.startsWith(kUdisksError + QStringLiteral("NotAuthorized"))) return Refusal::NotAuthorized;
  // The bus's own answers for a service that ended, before or while it was asked, or that stopped
  // answering.
  static const QStringList kGone = {
      QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
      QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
      QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
      QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
  };
  return kGone.contains(errorName) ? Refusal::ServiceGone : Refusal::None;
}

QDBusMessage UdisksClient::Call(const QDBusMessage& call, Answer answer) {
  QDBusPendingCall pending = bus_.asyncCall(call, kUserAnswerTimeoutMs);
  if (!pending.isFinished()) {
    // The user may be answering polkit meanwhile: the windows go on painting, and take no input.
    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  const QDBusMessage reply = pending.reply();
  lastAnswered_ = true;
  if (reply.type() != QDBusMessage::ErrorMessage) return reply;
  // A call that told polkit not to ask is refused for want of the question it would have asked.
  const bool unasked = !asking_ && reply.errorName() == kCanObtain;
  const Refusal refusal = unasked ? Refusal::QuestionNeeded : RefusalOf(reply.errorName());
  lastAnswered_ = refusal != Refusal::ServiceGone;
  if (answer != Answer::Unnoted && refusal_ == Refusal::None) refusal_ = refusal;
  const bool expected = (answer == Answer::Probe && refusal == Refusal::None) || unasked;
  if (!expected) {
    std::fprintf(stderr, "%s: udisks2: %s: %s: %s\n", program_invocation_short_name, qPrintable(call.member()),
                 qPrintable(reply.errorName()), qPrintable(reply.errorMessage().simplified()));
  }
  return reply;
}

std::optional<UdisksBlock> UdisksClient::Describe(const QString& object) {
  QDBusMessage get = MethodCall(object, kProperties, QStringLiteral("GetAll"));
  get << kBlockInterface;
  const QVariantMap block = PropertiesOf(Call(get));
  if (block.isEmpty()) return std::nullopt;
  UdisksBlock described;
  described.object = object;
  described.device = static_cast<dev_t>(block.value(QStringLiteral("DeviceNumber")).toULongLong());
  described.size = block.value(QStringLiteral("Size")).toULongLong();
  described.hintSystem = block.value(QStringLiteral("HintSystem")).toBool();
  described.idType = block.value(QStringLiteral("IdType")).toString();
  described.idLabel = block.value(QStringLiteral("IdLabel")).toString();
  QDBusMessage getFilesystem = MethodCall(object, kProperties, QStringLiteral("GetAll"));
  getFilesystem << kFilesystemInterface;
  const QVariantMap filesystem = PropertiesOf(Call(getFilesystem, Answer::Probe));
  described.filesystem = filesystem.contains(QStringLiteral("MountPoints"));
  if (described.filesystem) described.mountPoints = MountPointsOf(filesystem.value(QStringLiteral("MountPoints")));
  return described;
}

std::vector<UdisksBlock> UdisksClient::Blocks() {
  QDBusMessage list = MethodCall(kManager, kManagerInterface, QStringLiteral("GetBlockDevices"));
  list << QVariantMap();
  std::vector<UdisksBlock> blocks;
  for (const QString& object : ObjectPaths(Call(list))) {
    if (std::optional<UdisksBlock> block = Describe(object)) blocks.push_back(*block);
  }
  return blocks;
}

std::optional<UdisksBlock> UdisksClient::Resolve(const QString& devicePath) {
  QDBusMessage resolve = MethodCall(kManager, kManagerInterface, QStringLiteral("ResolveDevice"));
  resolve << QVariantMap{{QStringLiteral("path"), devicePath}} << QVariantMap();
  const std::vector<QString> objects = ObjectPaths(Call(resolve));
  if (objects.empty()) return std::nullopt;
  return Describe(objects.front());
}

QVariantMap UdisksClient::AuthorizedOptions(QVariantMap options) const {
  if (!asking_) options.insert(QStringLiteral("auth.no_user_interaction"), true);
  return options;
}

int UdisksClient::OpenDevice(const QString& object, int flags, UniqueFd& fd) {
  QDBusMessage open = MethodCall(object, kBlockInterface, QStringLiteral("OpenDevice"));
  open << ModeOf(flags) << AuthorizedOptions({{QStringLiteral("flags"), flags & kPassedFlags}});
  const QDBusMessage reply = Call(open);
  if (reply.type() != QDBusMessage::ReplyMessage) return ErrorOf(reply);
  const QDBusUnixFileDescriptor handed = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
  if (!handed.isValid()) return kBrokerUnreachable;
  // The message keeps its own descriptor; ours lives on after it.
  fd = UniqueFd(::fcntl(handed.fileDescriptor(), F_DUPFD_CLOEXEC, 0));
  if (!fd.Valid()) return errno;
  const int statusFlags = flags & O_NONBLOCK;
  if (statusFlags != 0) ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) | statusFlags);
  return 0;
}

int UdisksClient::Unmount(const QString& object) {
  QDBusMessage unmount = MethodCall(object, kFilesystemInterface, QStringLiteral("Unmount"));
  unmount << AuthorizedOptions({});
  const QDBusMessage reply = Call(unmount);
  return reply.type() == QDBusMessage::ReplyMessage ? 0 : ErrorOf(reply);
}

int UdisksClient::Rescan(const QString& object) {
  QDBusMessage rescan = MethodCall(object, kBlockInterface, QStringLiteral("Rescan"));
  rescan << AuthorizedOptions({});
  const QDBusMessage reply = Call(rescan, Answer::Unnoted);
  return reply.type() == QDBusMessage::ReplyMessage ? 0 : ErrorOf(reply);
}

}  // namespace cardwright::platform
