#!/usr/bin/env python3
"""A scripted TDS 7.4 server for testing the ODBC provider with the real FreeTDS driver.

It speaks only this subset of TDS, without TLS:
  * PRELOGIN: answers VERSION, ENCRYPTION = not supported, INSTOPT, THREADID, MARS.
  * LOGIN7: reads user, password (de-obfuscated) and database. Login "sa" with
    password "secret" into "master" or "shop" succeeds (LOGINACK, ENVCHANGE
    database / packet size / collation, DONE); a wrong login gets ERROR 18456,
    an unknown database ERROR 4060 followed by 18456, as SQL Server sends them.
  * SQL_BATCH: the exact statements in SCRIPT below (compared case-insensitively,
    surrounding blanks ignored); statements starting with SET get an empty DONE;
    anything else gets ERROR 102.
  * ATTENTION: while a WAITFOR is stalled, the server answers DONE with the
    attention flag, the way a cancelled batch ends.
  * RPC: the one procedure "tally" (@n int, @label nvarchar, @doubled int OUTPUT,
    @shout nvarchar OUTPUT) with parameters of type INTN or NVARCHAR. It returns a
    result set (label), status 7 and the output values n * 2 and label in capitals.
    Any other procedure gets ERROR 2812.
  * RPC sp_executesql (procedure id 10), which is how FreeTDS sends a statement with
    "?" parameters (statement and declaration as NTEXT): only "select @P1 as v"
    with one INTN or NVARCHAR parameter, answered with a result set holding it.
  * Column types: INTN (int), NVARCHAR, IMAGE and NTEXT; RPC parameters INTN,
    NVARCHAR (not the max/PLP form) and NTEXT. No transactions, no TLS.
  * Any other request or parameter type (a TDS 5.0 login, float, bit, datetime,
    decimal, binary) gets ERROR 50000; before a login the connection is then closed.

Usage: tds_test_server.py [--port N] [--lifetime SECONDS]
Binds 127.0.0.1 (port 0 = any free port), prints "PORT <n>" and serves until
killed or until the lifetime ends.
"""
import argparse
import socket
import struct
import sys
import threading
import time

LOGINS, DATABASES = {"sa": "secret", "brace": "se}cr}}et}"}, ("master", "shop")
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])  # SQL_Latin1_General_CP1_CI_AS
PHOTO = bytes(i % 251 for i in range(100_000))
NOTES = "ação, café e pão; " * 2000

# TDS token and packet numbers.
PKT_BATCH, PKT_RPC, PKT_REPLY, PKT_ATTENTION, PKT_LOGIN7, PKT_PRELOGIN = 0x01, 0x03, 0x04, 0x06, 0x10, 0x12
DONE_MORE, DONE_ERROR, DONE_COUNT, DONE_ATTN = 0x01, 0x02, 0x10, 0x20


def ucs2(s):
    return s.encode("utf-16-le")


def b_varchar(s):
    return bytes([len(s)]) + ucs2(s)


def us_varchar(s):
    return struct.pack("<H", len(s)) + ucs2(s)


def done(status=0, count=0, token=0xFD):
    return struct.pack("<BHHQ", token, status, 0xC1, count)


def error(number, state, klass, text):
    body = struct.pack("<iBB", number, state, klass) + us_varchar(text) + b_varchar("TESTSRV") + b_varchar("")
    body += struct.pack("<i", 1)
    return struct.pack("<BH", 0xAA, len(body)) + body


def envchange(kind, new, old):
    body = bytes([kind]) + new + old
    return struct.pack("<BH", 0xE3, len(body)) + body


# Columns: (name, kind) with kind int, nvarchar, image or ntext.
def colmetadata(columns):
    out = struct.pack("<BH", 0x81, len(columns))
    for name, kind in columns:
        out += struct.pack("<IH", 0, 0x0001)  # user type, nullable
        if kind == "int":
            out += bytes([0x26, 4])
        elif kind == "nvarchar":
            out += bytes([0xE7]) + struct.pack("<H", 100) + COLLATION
        elif kind == "image":
            out += bytes([0x22]) + struct.pack("<i", 0x7FFFFFFF) + bytes([1]) + us_varchar("pictures")
        elif kind == "ntext":
            out += bytes([0x63]) + struct.pack("<i", 0x7FFFFFFE) + COLLATION + bytes([1]) + us_varchar("pictures")
        out += b_varchar(name)
    return out


def value(kind, v):
    if kind == "int":
        return b"\x00" if v is None else bytes([4]) + struct.pack("<i", v)
    if kind == "nvarchar":
        return b"\xff\xff" if v is None else struct.pack("<H", len(ucs2(v))) + ucs2(v)
    if v is None:
        return b"\x00"
    data = v if kind == "image" else ucs2(v)
    return bytes([16]) + b"\x00" * 16 + b"\x00" * 8 + struct.pack("<i", len(data)) + data


def result(columns, rows, more=False, token=0xFD):
    out = colmetadata(columns)
    for row in rows:
        out += b"\xd1" + b"".join(value(kind, v) for (_, kind), v in zip(columns, row))
    return out + done((DONE_MORE if more else 0) | DONE_COUNT, len(rows), token)


PEOPLE = [("id", "int"), ("name", "nvarchar")]
SCRIPT = {
    "select id, name from people": result(PEOPLE, [(1, "Ana"), (2, "Zé Ninguém"), (3, None)]),
    "select id from people where id = 1; update people set name = name; select name from people where id = 2":
        result([("id", "int")], [(1,)], more=True)
        + done(DONE_MORE | DONE_COUNT, 3)
        + result([("name", "nvarchar")], [("Zé Ninguém",)]),
    "update people set name = name": done(DONE_COUNT, 3),
    "select id, photo, notes from pictures": result(
        [("id", "int"), ("photo", "image"), ("notes", "ntext")], [(1, PHOTO, NOTES), (2, None, None)]),
    "select * from missing": error(208, 1, 16, "Invalid object name 'missing'.") + done(DONE_ERROR),
}
STALL = "waitfor delay '00:00:30'"
STALL_LIMIT = 30.0


def read_param(payload, at):
    """One RPC parameter: (name, is_output, kind, value, next offset)."""
    name_len = payload[at]
    name = payload[at + 1:at + 1 + name_len * 2].decode("utf-16-le")
    at += 1 + name_len * 2
    status, kind = payload[at], payload[at + 1]
    at += 2
    if kind == 0x26:  # INTN
        at += 1
        length = payload[at]
        value = struct.unpack("<i", payload[at + 1:at + 5])[0] if length == 4 else None
        return name, bool(status & 1), "int", value, at + 1 + length
    if kind == 0xE7:  # NVARCHAR
        at += 2 + 5
        length = struct.unpack("<H", payload[at:at + 2])[0]
        if length == 0xFFFF:
            return name, bool(status & 1), "nvarchar", None, at + 2
        return name, bool(status & 1), "nvarchar", payload[at + 2:at + 2 + length].decode("utf-16-le"), at + 2 + length
    if kind == 0x63:  # NTEXT, how FreeTDS sends the statement and declaration of sp_executesql
        at += 4 + 5
        length = struct.unpack("<i", payload[at:at + 4])[0]
        if length < 0:
            return name, bool(status & 1), "ntext", None, at + 4
        return name, bool(status & 1), "ntext", payload[at + 4:at + 4 + length].decode("utf-16-le"), at + 4 + length
    raise ValueError(f"parameter type 0x{kind:02x} is not supported")


def return_value(ordinal, name, kind, v):
    out = struct.pack("<BH", 0xAC, ordinal) + b_varchar(name) + bytes([0x01]) + struct.pack("<IH", 0, 0x0001)
    if kind == "int":
        out += bytes([0x26, 4])
    else:
        out += bytes([0xE7]) + struct.pack("<H", 100) + COLLATION
    return out + value(kind, v)


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.packet_size = 4096
        self.packet_id = 1

    def read_message(self, timeout=None):
        """One message (packets up to end-of-message): (type, payload), or None on close or time-out."""
        self.sock.settimeout(timeout)
        payload, kind = b"", None
        try:
            while True:
                header = self.recv_exact(8)
                if header is None:
                    return None
                kind, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
                body = self.recv_exact(length - 8)
                if body is None:
                    return None
                payload += body
                if status & 0x01:
                    return kind, payload
        except socket.timeout:
            return None

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def send(self, payload):
        step = self.packet_size - 8
        chunks = [payload[i:i + step] for i in range(0, len(payload), step)] or [b""]
        for i, chunk in enumerate(chunks):
            status = 0x01 if i == len(chunks) - 1 else 0x00
            header = struct.pack(">BBHHBB", PKT_REPLY, status, len(chunk) + 8, 0, self.packet_id, 0)
            self.packet_id = (self.packet_id + 1) % 256
            self.sock.sendall(header + chunk)

    def prelogin_reply(self):
        options = [(0x00, bytes([16, 0, 0x07, 0xD0, 0, 0])), (0x01, b"\x02"), (0x02, b"\x00"),
                   (0x03, b""), (0x04, b"\x00")]
        offset = len(options) * 5 + 1
        head, data = b"", b""
        for token, blob in options:
            head += struct.pack(">BHH", token, offset + len(data), len(blob))
            data += blob
        self.send(head + b"\xff" + data)

    def login(self, payload):
        def field(at):
            off, chars = struct.unpack("<HH", payload[at:at + 4])
            return payload[off:off + chars * 2]

        requested = struct.unpack("<I", payload[8:12])[0]
        user = field(40).decode("utf-16-le")
        raw = field(44)
        password = bytes((((b ^ 0xA5) & 0x0F) << 4) | ((b ^ 0xA5) >> 4) for b in raw).decode("utf-16-le")
        database = field(68).decode("utf-16-le") or "master"
        if LOGINS.get(user) != password:
            self.send(error(18456, 1, 14, f"Login failed for user '{user}'.") + done(DONE_ERROR))
            return False
        if database.lower() not in DATABASES:
            self.send(error(4060, 1, 11, f'Cannot open database "{database}" requested by the login. '
                                         "The login failed.")
                      + error(18456, 1, 14, f"Login failed for user '{user}'.") + done(DONE_ERROR))
            return False
        if requested in (512, 4096, 8192, 16384, 32767):
            self.packet_size = requested
        ack = bytes([1]) + bytes([0x74, 0, 0, 0x04]) + b_varchar("Test TDS Server") + bytes([16, 0, 0x07, 0xD0])
        self.send(envchange(1, b_varchar(database), b_varchar("master"))
                  + envchange(7, bytes([5]) + COLLATION, b"\x00")
                  + envchange(4, b_varchar(str(self.packet_size)), b_varchar("4096"))
                  + struct.pack("<BH", 0xAD, len(ack)) + ack + done())
        return True

    def batch(self, payload):
        headers = struct.unpack("<I", payload[:4])[0]
        text = payload[headers:].decode("utf-16-le").strip()
        key = text.lower()
        if key in SCRIPT:
            self.send(SCRIPT[key])
        elif key == STALL:
            # Hold the answer until the client cancels (or the limit passes).
            message = self.read_message(timeout=STALL_LIMIT)
            if message is not None and message[0] == PKT_ATTENTION:
                self.send(done(DONE_ATTN))
            else:
                self.send(done())
        elif key.startswith("set "):
            self.send(done())
        else:
            self.send(error(102, 1, 15, f"Incorrect syntax near '{text[:30]}'.") + done(DONE_ERROR))

    def rpc(self, payload):
        at = struct.unpack("<I", payload[:4])[0]
        name_len = struct.unpack("<H", payload[at:at + 2])[0]
        if name_len == 0xFFFF:
            proc_id = struct.unpack("<H", payload[at + 2:at + 4])[0]
            name = {10: "sp_executesql"}.get(proc_id, f"#{proc_id}")
            at += 4 + 2  # id, option flags
        else:
            name = payload[at + 2:at + 2 + name_len * 2].decode("utf-16-le")
            at += 2 + name_len * 2 + 2  # name, option flags
        params = []
        try:
            while at < len(payload):
                *param, at = read_param(payload, at)
                params.append(param)
        except (ValueError, IndexError, struct.error) as e:
            self.send(error(50000, 1, 16, str(e)) + done(DONE_ERROR))
            return
        if name == "sp_executesql" and len(params) == 3 and (params[0][3] or "").lower() == "select @p1 as v":
            self.send(result([("v", params[2][2])], [(params[2][3],)]))
            return
        if name.lower() != "tally" or len(params) != 4:
            self.send(error(2812, 62, 16, f"Could not find stored procedure '{name}'.") + done(DONE_ERROR, token=0xFE))
            return
        n, label = params[0][3], params[1][3]
        doubled = None if n is None else n * 2
        shout = None if label is None else label.upper()
        reply = result([("label", "nvarchar")], [(label,)], more=True, token=0xFF)  # DONEINPROC
        reply += struct.pack("<Bi", 0x79, 7)
        reply += return_value(2, params[2][0], "int", doubled) + return_value(3, params[3][0], "nvarchar", shout)
        self.send(reply + done(token=0xFE))

    def serve(self):
        logged_in = False
        while True:
            message = self.read_message()
            if message is None:
                return
            kind, payload = message
            if kind == PKT_PRELOGIN:
                self.prelogin_reply()
            elif kind == PKT_LOGIN7:
                logged_in = self.login(payload)
                if not logged_in:
                    return
            elif kind == PKT_BATCH and logged_in:
                self.batch(payload)
            elif kind == PKT_RPC and logged_in:
                self.rpc(payload)
            elif kind == PKT_ATTENTION:
                self.send(done(DONE_ATTN))
            else:
                self.send(error(50000, 1, 16, "The test server does not support this request.") + done(DONE_ERROR))
                if not logged_in:
                    return  # like SQL Server, drop a client that does not log in properly


def handle(sock):
    with sock:
        try:
            Connection(sock).serve()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=300.0)
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(8)
    print(f"PORT {listener.getsockname()[1]}", flush=True)
    deadline = time.monotonic() + args.lifetime
    listener.settimeout(1.0)
    while time.monotonic() < deadline:
        try:
            sock, _ = listener.accept()
        except socket.timeout:
            continue
        threading.Thread(target=handle, args=(sock,), daemon=True).start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
