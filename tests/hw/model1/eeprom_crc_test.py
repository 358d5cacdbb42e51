#!/usr/bin/env python3
"""The "vr" games' EEPROM checksum from its rule, independently of the
board's code: CRC-16, polynomial 0x1021, initial value 0, most significant
bit first, no final XOR, over bytes 10-127 taken odd byte first in each
word. The board's tests expect the same values."""
import sys
import unittest


def crc16(data, crc=0):
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def eeprom_checksum(image):
    order = []
    for i in range(10, 128, 2):
        order += [image[i + 1], image[i]]
    return crc16(order)


class Checksum(unittest.TestCase):
    def test_cases(self):
        for byte, expected in ((None, 0x0000), (27, 0xAD60), (10, 0x6D7D), (11, 0xC00B)):
            image = bytearray(128)
            if byte is not None:
                image[byte] = 1
            self.assertEqual(eeprom_checksum(image), expected, byte)

    def test_plain_crc(self):
        self.assertEqual(crc16(b"123456789"), 0x31C3)


if __name__ == "__main__":
    sys.exit(unittest.main())
