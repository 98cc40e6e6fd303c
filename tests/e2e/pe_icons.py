"""The icons of Windows files, read as the shell reads them: the images of a .ico file,
and those of the first icon group in a program's resources (the icon the shell shows for
the program, for a shortcut naming it without an index and for an uninstall entry).

Each image is (width, height, bytes), the bytes as stored: a bitmap or a PNG."""

import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RESOURCE_DIRECTORY = 2


def _side(byte):
    return byte or 256


def ico_images(path):
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if (reserved, kind) != (0, 1):
        raise AssertionError("%s is no icon file" % path)
    images = []
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((_side(width), _side(height), data[offset:offset + size]))
    return images


class _Resources:
    """The resource tree of a PE file (32 or 64 bit)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        data = self.data
        if data[:2] != b"MZ":
            raise AssertionError("%s is no Windows program" % path)
        pe, = struct.unpack_from("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise AssertionError("%s is no PE file" % path)
        sections, = struct.unpack_from("<H", data, pe + 6)
        optional_size, = struct.unpack_from("<H", data, pe + 20)
        optional = pe + 24
        magic, = struct.unpack_from("<H", data, optional)
        directories = optional + (112 if magic == 0x20B else 96)
        self.root, _ = struct.unpack_from("<II", data, directories + 8 * RESOURCE_DIRECTORY)
        self.sections = [struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8)
                         for i in range(sections)]
        self.base = self.offset(self.root) if self.root else None

    def offset(self, rva):
        """The file offset of a relative virtual address."""
        for virtual_size, address, raw_size, raw_offset in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw_offset + rva - address
        raise AssertionError("address %#x lies in no section" % rva)

    def entries(self, directory_offset):
        """(name or id, offset, is a directory) of one directory, in its order: names first,
        then ids, each sorted, as the shell takes them."""
        named, ids = struct.unpack_from("<HH", self.data, self.base + directory_offset + 12)
        found = []
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data,
                                              self.base + directory_offset + 16 + 8 * i)
            if name & 0x80000000:
                at = self.base + (name & 0x7FFFFFFF)
                length, = struct.unpack_from("<H", self.data, at)
                name = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            found.append((name, target & 0x7FFFFFFF, bool(target & 0x80000000)))
        return found

    def first_data(self, directory_offset):
        """The bytes of the first language of one resource."""
        _, target, is_directory = self.entries(directory_offset)[0]
        while is_directory:
            _, target, is_directory = self.entries(target)[0]
        rva, size = struct.unpack_from("<II", self.data, self.base + target)
        at = self.offset(rva)
        return self.data[at:at + size]

    def of_type(self, kind):
        """{name or id: directory offset} of the resources of one type, in their order."""
        if self.base is None:
            return {}
        for name, target, is_directory in self.entries(0):
            if name == kind and is_directory:
                return {n: t for n, t, _ in self.entries(target)}
        return {}


def first_icon_group(path):
    """The name (or id) of the first icon group of the program at `path` and its images;
    (None, []) when it holds no icon."""
    resources = _Resources(path)
    groups = resources.of_type(RT_GROUP_ICON)
    if not groups:
        return None, []
    name, directory = next(iter(groups.items()))
    group = resources.first_data(directory)
    icons = resources.of_type(RT_ICON)
    _, _, count = struct.unpack_from("<HHH", group, 0)
    images = []
    for i in range(count):
        width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        if icon_id not in icons:
            raise AssertionError("the icon group %r of %s names a missing icon %d"
                                 % (name, path, icon_id))
        images.append((_side(width), _side(height), resources.first_data(icons[icon_id])))
    return name, images
