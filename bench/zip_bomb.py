"""The ZIP bomb that -CHECK must refuse in a time its length bounds: made by the bench's bomb figure
and by the end-to-end test of -CHECK alike."""
import struct
import zlib


def write_bomb(path, name=b"MB000001.MSG", megabytes=1024, entries=100):
    """A ZIP of one member of megabytes MB of zeros, deflated, whose central entry is written entries
    times, each pointing at the one member: about 1.05 MB that claims entries x megabytes MB."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    crc, data = 0, []
    for _ in range(megabytes):
        crc = zlib.crc32(chunk, crc)
        data.append(packer.compress(chunk))
    data.append(packer.flush())
    data = b"".join(data)
    fixed = struct.pack("<HHHHHIII", 20, 0, 8, 0, 0x21, crc, len(data), megabytes << 20)
    local = b"PK\x03\x04" + fixed + struct.pack("<HH", len(name), 0) + name
    entry = (b"PK\x01\x02" + struct.pack("<H", 0x031E) + fixed +
             struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, 0o100644 << 16, 0) + name)
    directory = entry * entries
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, entries, entries, len(directory),
                                      len(local) + len(data), 0)
    with open(path, "wb") as f:
        f.write(local + data + directory + end)
