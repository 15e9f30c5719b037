# SPDX-License-Identifier: GPL-3.0-or-later
'''A stand-in for udisks2 on a private system bus, over the machine's real block devices.

Only what Cardwright asks of udisks2 is here: the manager's GetBlockDevices and ResolveDevice; for
each block device its Block properties (DeviceNumber, Size, HintSystem, IdUsage, IdType, IdLabel),
OpenDevice and Rescan; for a partition with a file system, Filesystem.MountPoints and Unmount. Devices
are added by the test (AddDisk) and read from sysfs, blkid and mountinfo whenever a client looks, so
the properties follow what happens to the disk. OpenDevice opens the real device with the flags the
caller asks for, as udisksd does, so an exclusive open fails while a partition is mounted or another
program holds the disk.

The test scripts the rest through the Mock interface on the manager: the answer of the authorization
("yes", "refuse", "dismiss", "ask": polkit's auth_admin_keep, where a call that allows the user to
be asked is granted as if the user gave the password, the grant is kept, and a call that carries
auth.no_user_interaction before that is refused as needing a question, or "no agent": as "ask" with
no authentication agent to ask through, so every call is refused as needing a question), a device
number that no longer fits the device, an open that yields another device, an end of the service as
if it had crashed, and a journal of the calls that touched a disk, in order.
'''
import errno
import fcntl
import os
import subprocess

import dbus

from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2/Manager'
MAIN_IFACE = 'org.freedesktop.UDisks2.Manager'
SYSTEM_BUS = True

BLOCK_IFACE = 'org.freedesktop.UDisks2.Block'
PARTITION_IFACE = 'org.freedesktop.UDisks2.Partition'
FILESYSTEM_IFACE = 'org.freedesktop.UDisks2.Filesystem'
CONTROL_IFACE = 'org.freedesktop.UDisks2.Mock'
BLOCK_ROOT = '/org/freedesktop/UDisks2/block_devices/'

ERROR = 'org.freedesktop.UDisks2.Error.'
BLKRRPART = 0x125F
OPEN_FLAGS = {'O_EXCL': os.O_EXCL, 'O_DIRECT': os.O_DIRECT, 'O_SYNC': os.O_SYNC, 'O_CLOEXEC': os.O_CLOEXEC}
MODES = {'r': os.O_RDONLY, 'w': os.O_WRONLY, 'rw': os.O_RDWR}

# name -> {'hints': {...}, 'number': scripted DeviceNumber or None, 'opens': device path OpenDevice opens}
devices = {}
state = {'authorization': 'yes', 'kept': False, 'journal': []}


def note(entry):
    state['journal'].append(entry)


def authorize(call, options):
    answer = state['authorization']
    if answer == 'no agent':
        note(f'{call} not asked')
        raise dbus.exceptions.DBusException('Not authorized: no authentication agent',
                                            name=ERROR + 'NotAuthorizedCanObtain')
    if answer == 'ask':
        if state['kept']:
            return
        if bool(options.get('auth.no_user_interaction', False)):
            note(f'{call} not asked')
            raise dbus.exceptions.DBusException('Not authorized: interaction required',
                                                name=ERROR + 'NotAuthorizedCanObtain')
        note(f'{call} asked')
        state['kept'] = True
        return
    if answer != 'yes':
        note(f'{call} {"refused" if answer == "refuse" else "dismissed"}')
    if answer == 'refuse':
        raise dbus.exceptions.DBusException('Not authorized to perform operation', name=ERROR + 'NotAuthorized')
    if answer == 'dismiss':
        raise dbus.exceptions.DBusException('The authentication dialog was dismissed',
                                            name=ERROR + 'NotAuthorizedDismissed')


def sysfs(name, attribute):
    with open(f'/sys/class/block/{name}/{attribute}', encoding='ascii') as f:
        return f.read().strip()


def device_number(name):
    major, minor = sysfs(name, 'dev').split(':')
    return os.makedev(int(major), int(minor))


def partitions_of(disk):
    found = [p for p in os.listdir(f'/sys/class/block/{disk}') if os.path.exists(f'/sys/class/block/{disk}/{p}/partition')]
    return sorted(found, key=lambda p: int(sysfs(p, 'partition')))


def probe(name):
    '''What blkid reads on the device now, without its cache.'''
    result = subprocess.run(['blkid', '-p', '-o', 'export', '/dev/' + name], capture_output=True, text=True, check=False)
    fields = dict(line.split('=', 1) for line in result.stdout.splitlines() if '=' in line)
    return fields.get('USAGE', ''), fields.get('TYPE', ''), fields.get('LABEL', '')


def mount_points(name):
    number = sysfs(name, 'dev')
    points = []
    with open('/proc/self/mountinfo', encoding='utf-8') as f:
        for line in f:
            fields = line.split()
            if fields[2] == number:
                points.append(fields[4].encode().decode('unicode_escape').encode('latin-1'))
    return points


def byte_string(text):
    return dbus.Array([dbus.Byte(b) for b in text + b'\0'], signature='y')


def object_path(name):
    return BLOCK_ROOT + name


def refresh(name, disk):
    '''Brings the objects of a disk's device in line with what the system says of it now.'''
    path = object_path(name)
    usage, fs_type, label = probe(name)
    settings = devices[disk]
    number = settings['number'] if name == disk and settings['number'] is not None else device_number(name)
    block = {
        'Device': byte_string(('/dev/' + name).encode()),
        'PreferredDevice': byte_string(('/dev/' + name).encode()),
        'DeviceNumber': dbus.UInt64(number),
        'Size': dbus.UInt64(int(sysfs(name, 'size')) * 512),
        'ReadOnly': dbus.Boolean(sysfs(name, 'ro') == '1'),
        'HintSystem': dbus.Boolean(settings['hints'].get('HintSystem', False)),
        'IdUsage': usage,
        'IdType': fs_type,
        'IdLabel': label,
    }
    if path not in mockobject.objects:
        manager = mockobject.objects[MAIN_OBJ]
        manager.AddObject(path, BLOCK_IFACE, block, [])
        obj = mockobject.objects[path]
        obj.AddMethod(BLOCK_IFACE, 'OpenDevice', 'sa{sv}', 'h', open_device)
        obj.AddMethod(BLOCK_IFACE, 'Rescan', 'a{sv}', '', rescan)
    obj = mockobject.objects[path]
    obj.UpdateProperties(BLOCK_IFACE, block)
    if name != disk and PARTITION_IFACE not in obj.props:
        obj.AddProperties(PARTITION_IFACE, {'Number': dbus.UInt32(int(sysfs(name, 'partition'))),
                                            'Table': dbus.ObjectPath(object_path(disk))})
    if usage == 'filesystem':
        points = dbus.Array([byte_string(p) for p in mount_points(name)], signature='ay')
        if FILESYSTEM_IFACE not in obj.props:
            obj.AddProperties(FILESYSTEM_IFACE, {'MountPoints': points, 'Size': dbus.UInt64(0)})
            obj.AddMethod(FILESYSTEM_IFACE, 'Unmount', 'a{sv}', '', unmount)
        obj.UpdateProperties(FILESYSTEM_IFACE, {'MountPoints': points})
    elif FILESYSTEM_IFACE in obj.props:
        del obj.props[FILESYSTEM_IFACE]
        del obj.methods[FILESYSTEM_IFACE]


def refresh_all():
    for disk in list(devices):
        present = [disk] + partitions_of(disk)
        for name in present:
            refresh(name, disk)
        for path in list(mockobject.objects):
            stale = path.startswith(object_path(disk) + 'p') and path[len(BLOCK_ROOT):] not in present
            if stale:
                mockobject.objects[MAIN_OBJ].RemoveObject(path)


def name_of(obj):
    return obj.path[len(BLOCK_ROOT):]


def disk_of(name):
    for disk in devices:
        if name == disk or name in partitions_of(disk):
            return disk
    raise dbus.exceptions.DBusException(f'{name} is gone', name=ERROR + 'Failed')


def flag_names(flags):
    return '|'.join(n for n, bit in OPEN_FLAGS.items() if flags & bit and n != 'O_CLOEXEC') or '0'


def open_device(self, mode, options):
    name = name_of(self)
    flags = int(options.get('flags', 0))
    call = f'OpenDevice {name} {mode} {flag_names(flags)}'
    authorize(call, options)
    if mode not in MODES or flags & ~sum(OPEN_FLAGS.values()):
        raise dbus.exceptions.DBusException(f'Invalid mode or flags for {name}', name=ERROR + 'Failed')
    path = devices.get(name, {}).get('opens') or '/dev/' + name
    try:
        fd = os.open(path, MODES[mode] | flags | os.O_CLOEXEC)
        note(call)
    except OSError as e:
        note(f'{call} {errno.errorcode[e.errno]}')
        raise dbus.exceptions.DBusException(f'Error opening device /dev/{name}: {os.strerror(e.errno)}',
                                            name=ERROR + 'Failed')
    try:
        return dbus.types.UnixFd(fd)
    finally:
        os.close(fd)


def held_exclusively(path):
    try:
        os.close(os.open(path, os.O_RDONLY | os.O_EXCL | os.O_CLOEXEC))
        return False
    except OSError as e:
        return e.errno == errno.EBUSY


def rescan(self, options):
    name = name_of(self)
    held = held_exclusively('/dev/' + name)
    note(f'Rescan {name} {"held" if held else "free"}')
    if name in devices:
        try:
            fd = os.open('/dev/' + name, os.O_RDONLY | os.O_CLOEXEC)
            try:
                fcntl.ioctl(fd, BLKRRPART)
            finally:
                os.close(fd)
        except OSError:
            pass  # udisksd only logs a failed re-read
    refresh_all()


def unmount(self, options):
    name = name_of(self)
    authorize(f'Unmount {name}', options)
    note(f'Unmount {name}')
    for point in reversed(mount_points(name)):
        result = subprocess.run(['umount', point], capture_output=True, text=True, check=False)
        if result.returncode != 0:
            raise dbus.exceptions.DBusException(f'Error unmounting /dev/{name}: {result.stderr.strip()}',
                                                name=ERROR + 'Failed')
    refresh_all()


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'Version': '2.9.4'})
    mock.AddMethod(MAIN_IFACE, 'GetBlockDevices', 'a{sv}', 'ao', get_block_devices)
    mock.AddMethod(MAIN_IFACE, 'ResolveDevice', 'a{sv}a{sv}', 'ao', resolve_device)
    mock.AddMethod(CONTROL_IFACE, 'AddDisk', 'sa{sv}', 'o', add_disk)
    mock.AddMethod(CONTROL_IFACE, 'SetAuthorization', 's', '', set_authorization)
    mock.AddMethod(CONTROL_IFACE, 'SetDeviceNumber', 'st', '', set_device_number)
    mock.AddMethod(CONTROL_IFACE, 'SetHints', 'sa{sv}', '', set_hints)
    mock.AddMethod(CONTROL_IFACE, 'OpenInstead', 'ss', '', open_instead)
    mock.AddMethod(CONTROL_IFACE, 'Journal', '', 'as', journal)
    mock.AddMethod(CONTROL_IFACE, 'Vanish', '', '', vanish)


def get_block_devices(self, options):
    refresh_all()
    return dbus.Array(sorted(p for p in mockobject.objects if p.startswith(BLOCK_ROOT)), signature='o')


def resolve_device(self, devspec, options):
    refresh_all()
    path = str(devspec.get('path', ''))
    name = os.path.basename(os.path.realpath(path)) if path.startswith('/dev/') else ''
    found = object_path(name)
    return dbus.Array([found] if name and found in mockobject.objects else [], signature='o')


def add_disk(self, device, hints):
    '''The whole disk at `device` and its partitions become block objects.'''
    name = os.path.basename(os.path.realpath(str(device)))
    devices[name] = {'hints': {str(k): bool(v) for k, v in hints.items()}, 'number': None, 'opens': None}
    refresh_all()
    return dbus.ObjectPath(object_path(name))


def set_authorization(self, answer):
    state['authorization'] = str(answer)


def set_device_number(self, disk, number):
    devices[str(disk)]['number'] = int(number)
    refresh_all()


def set_hints(self, disk, hints):
    devices[str(disk)]['hints'] = {str(k): bool(v) for k, v in hints.items()}
    refresh_all()


def open_instead(self, disk, other_device):
    devices[str(disk)]['opens'] = str(other_device)


def journal(self):
    return dbus.Array(state['journal'], signature='s')


def vanish(self):
    '''The service ends as if it had crashed, without answering: the caller's error answer comes
    once the bus has seen it go.'''
    os._exit(0)
