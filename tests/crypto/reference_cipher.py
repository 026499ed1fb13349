#!/usr/bin/env python3
"""A second, separate implementation of the two stored-format ciphers, written from the
algorithms alone, used by the tests to check the C++ classes and accrypt both ways.

  reference_cipher.py --cipher gost|blowfish --key KEY encrypt TEXT   -> upper-case hex
  reference_cipher.py --cipher gost|blowfish --key KEY decrypt HEX    -> text
  reference_cipher.py --cipher gost --key KEY --header W1,W2 encrypt TEXT  (fixed header)
  reference_cipher.py gost-round X K                                   -> F(X, K) in hex
  reference_cipher.py gost-rounds < lines of "X K"                     -> F of each line
  reference_cipher.py gost-block KEY N1 N2                             -> enciphered N1 N2

Text and keys are Windows-1252 inside. Exit 1 when a message does not decipher cleanly.
"""
import argparse
import random
import struct
import sys

M32 = 0xFFFFFFFF

# ---- GOST ------------------------------------------------------------------------

ROWS = [
    [6, 5, 1, 7, 14, 0, 4, 10, 11, 9, 3, 13, 8, 12, 2, 15],
    [14, 13, 9, 0, 8, 10, 12, 4, 7, 15, 6, 11, 3, 1, 5, 2],
    [6, 5, 1, 7, 2, 4, 10, 0, 11, 13, 14, 3, 8, 12, 15, 9],
    [8, 7, 3, 9, 6, 4, 14, 5, 2, 13, 0, 12, 1, 11, 10, 15],
    [10, 9, 6, 11, 5, 1, 8, 4, 0, 13, 7, 2, 14, 3, 15, 12],
    [5, 3, 0, 6, 11, 13, 4, 14, 10, 7, 1, 12, 2, 8, 15, 9],
    [2, 1, 12, 3, 11, 13, 15, 7, 10, 6, 9, 14, 0, 8, 4, 5],
    [6, 5, 1, 7, 8, 9, 4, 2, 15, 3, 13, 12, 10, 14, 11, 0],
]
T = [[ROWS[2 * t + 1][i >> 4] * 16 + ROWS[2 * t][i & 15] for i in range(256)] for t in range(4)]


def trunc_div(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q


def gost_f(x, k):
    s = (x + k) & M32
    if s >= 0x80000000:
        s -= 1 << 32
    b3 = s & 255
    s = trunc_div(s, 256)
    b2 = s & 255
    s = trunc_div(s, 256)
    b1 = s & 255
    s = trunc_div(s, 256)
    b0 = s & 255
    w = T[0][b0] | T[1][b1] << 8 | T[2][b2] << 16 | T[3][b3] << 24
    return ((w << 11) | (w >> 21)) & M32


def gost_key(key_bytes):
    if not key_bytes:
        return [0] * 8
    block = bytes(key_bytes[j % len(key_bytes)] for j in range(32))
    return list(struct.unpack('<8I', block))


def gost_encrypt_block(k, n1, n2):
    order = list(range(8)) * 3 + list(range(7, -1, -1))
    for i, j in enumerate(order):
        if i % 2 == 0:
            n2 ^= gost_f(n1, k[j])
        else:
            n1 ^= gost_f(n2, k[j])
    return n1, n2


def gost_decrypt_block(k, n1, n2):
    order = list(range(8)) + list(range(7, -1, -1)) * 3
    for i, j in enumerate(order):
        if i % 2 == 0:
            n1 ^= gost_f(n2, k[j])
        else:
            n2 ^= gost_f(n1, k[j])
    return n1, n2


# ---- Blowfish ----------------------------------------------------------------------

def pi_words(count):
    """The first `count` 32-bit words of the hexadecimal fraction of pi (Machin's formula)."""
    bits = count * 32 + 64
    one = 1 << bits

    def arctan_inv(x):
        total = term = one // x
        n, sign = 1, -1
        while term:
            term //= x * x
            n += 2
            total += sign * (term // n)
            sign = -sign
        return total

    frac = 4 * (4 * arctan_inv(5) - arctan_inv(239)) - (3 << bits)
    words = []
    for _ in range(count):
        frac <<= 32
        words.append(frac >> bits)
        frac &= one - 1
    return words


class Blowfish:
    def __init__(self):
        w = pi_words(18 + 1024)
        self.p = w[:18]
        self.s = [[0] * 256 for _ in range(4)]
        for k in range(1024):
            self.s[k % 4][k // 4] = w[18 + k]

    def f(self, x):
        s = self.s
        return (((s[0][x >> 24] + s[1][(x >> 16) & 255]) & M32) ^ s[2][(x >> 8) & 255]) + s[3][x & 255] & M32

    def encrypt_block(self, l, r):
        for i in range(8):
            l ^= self.p[2 * i]
            r ^= self.f(l)
            r ^= self.p[2 * i + 1]
            l ^= self.f(r)
        return r ^ self.p[17], l ^ self.p[16]

    def decrypt_block(self, l, r):
        l, r = r ^ self.p[16], l ^ self.p[17]
        for k in range(14, -1, -2):
            l ^= self.f(r)
            r ^= self.p[k + 1]
            r ^= self.f(l)
            l ^= self.p[k]
        return l, r

    def set_key(self, key_bytes):
        if not key_bytes:
            return
        pos = 0
        for i in range(18):
            word = 0
            for _ in range(4):
                word = (word << 8) | key_bytes[pos % len(key_bytes)]
                pos += 1
            self.p[i] ^= word
        l = r = 0
        for i in range(0, 18, 2):
            l, r = self.encrypt_block(l, r)
            self.p[i], self.p[i + 1] = l, r
        for box in self.s:
            for e in range(0, 256, 2):
                l, r = self.encrypt_block(l, r)
                box[e], box[e + 1] = l, r


# ---- the message --------------------------------------------------------------------

def make_cipher(name, key_bytes):
    if name == 'gost':
        k = gost_key(key_bytes)
        return (lambda a, b: gost_encrypt_block(k, a, b)), (lambda a, b: gost_decrypt_block(k, a, b))
    bf = Blowfish()
    bf.set_key(key_bytes)
    return bf.encrypt_block, bf.decrypt_block


def seal(enc, data, header):
    n = len(data)
    total = (n + 12 + 7) // 8 * 8
    msg = bytearray(struct.pack('<IIi', header[0], header[1], n) + data + bytes(total - 12 - n))
    c1 = c2 = 0
    for p in range(0, total, 8):
        n1, n2 = struct.unpack('>II', msg[p:p + 8])
        c1, c2 = enc(n1 ^ c1, n2 ^ c2)
        msg[p:p + 8] = struct.pack('>II', c1, c2)
    return bytes(msg)


def unseal(dec, msg):
    if len(msg) % 8 or len(msg) < 16:
        return None
    out = bytearray(msg)
    c1 = c2 = 0
    for p in range(0, len(msg), 8):
        x1, x2 = struct.unpack('>II', msg[p:p + 8])
        n1, n2 = dec(x1, x2)
        out[p:p + 8] = struct.pack('>II', n1 ^ c1, n2 ^ c2)
        c1, c2 = x1, x2
    n = struct.unpack('<i', out[8:12])[0]
    if n < 0 or not 12 <= len(msg) - n <= 19:
        return None
    return bytes(out[12:12 + n])


def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'gost-round':
        print('%08X' % gost_f(int(sys.argv[2], 16), int(sys.argv[3], 16)))
        return 0
    if len(sys.argv) == 2 and sys.argv[1] == 'gost-rounds':
        for line in sys.stdin:
            x, k = line.split()
            print('%08X' % gost_f(int(x, 16), int(k, 16)))
        return 0
    if len(sys.argv) == 5 and sys.argv[1] == 'gost-block':
        k = gost_key(sys.argv[2].encode('cp1252'))
        print('%08X %08X' % gost_encrypt_block(k, int(sys.argv[3], 16), int(sys.argv[4], 16)))
        return 0
    ap = argparse.ArgumentParser()
    ap.add_argument('--cipher', choices=['gost', 'blowfish'], required=True)
    ap.add_argument('--key', default='')
    ap.add_argument('--header')
    ap.add_argument('op', choices=['encrypt', 'decrypt'])
    ap.add_argument('text')
    a = ap.parse_args()
    enc, dec = make_cipher(a.cipher, a.key.encode('cp1252'))
    if a.op == 'encrypt':
        if a.header:
            header = [int(x) for x in a.header.split(',')]
        else:
            header = [random.randrange(0, 0x80000000) for _ in range(2)]
        print(seal(enc, a.text.encode('cp1252'), header).hex().upper())
        return 0
    plain = unseal(dec, bytes.fromhex(a.text))
    if plain is None:
        print('does not decipher', file=sys.stderr)
        return 1
    sys.stdout.buffer.write(plain.decode('cp1252').encode('utf-8') + b'\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
