#!/usr/bin/env python3
"""A simulated iPhone behind a simulated usbmuxd, for the device tests.

It listens on 127.0.0.1 and speaks what libimobiledevice and libusbmuxd expect
of the multiplexing service and of a phone behind it:

  usbmuxd     16-byte little-endian header (length, version 1, type 8, tag)
              + XML plist: ListDevices, Connect, ReadBUID, ReadPairRecord,
              SavePairRecord, Listen
  lockdownd   port 62078; 4-byte big-endian length + XML plist; TLS on the
              same socket after StartSession (the host is the TLS client)
  services    com.apple.mobile.notification_proxy, com.apple.afc,
              com.apple.mobilebackup2 (DeviceLink, binary plists, raw file
              stream); everything else answers InvalidService

The phone's files are those of a backup folder given with --phone (its
Manifest.db and stored files); a backup sends them through
DLMessageUploadFiles and ends with the manifest (Manifest.db for iOS 10 and
later, Manifest.mbdb and the flat layout before) and Status.plist, as a
device does.

Faults (--fault): none, encrypting, silent, stall, disconnect, dotdot,
processerror, reencryptfail, cancel.  (silent: the backup service hangs;
stall: the backup never goes on, but other requests, such as a password
change, are still answered.)  --ios picks the system version (below
10: flat backup and TLS 1.0 only).  On start the program prints
"PORT <n>" on standard output; --state FILE receives a JSON record of what
the host did (status codes, encryption state) whenever it changes.

Standard library only.
"""

import argparse
import warnings
import hashlib
import json
import os
import plistlib
import socket
import sqlite3
import ssl
import struct
import sys
import threading
import time

LOCKDOWN_PORT = 62078
FIRST_SERVICE_PORT = 49200
BLOCK = 32768

warnings.simplefilter("ignore", DeprecationWarning)

ARGS = None
STATE_LOCK = threading.Lock()
STATE = {
    "willEncrypt": False,
    "statusCodes": [],        # codes of the host's DLMessageStatusResponse replies
    "statusTexts": [],
    "changePassword": [],     # the ChangePassword requests, without passwords' text
    "requests": [],           # MessageName of every host request
    "detached": False,
    "notificationsPosted": [],
}


def log(*parts):
    if ARGS and ARGS.verbose:
        print("sim:", *parts, file=sys.stderr, flush=True)


def save_state():
    if not ARGS.state:
        return
    with STATE_LOCK:
        text = json.dumps(STATE, indent=1)
    tmp = ARGS.state + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, ARGS.state)


def record(key, value):
    with STATE_LOCK:
        STATE[key].append(value)
    save_state()


# ---- Framing helpers --------------------------------------------------------

def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError("peer closed")
        data += chunk
    return data


def recv_plist(sock):
    length = struct.unpack(">I", recv_exact(sock, 4))[0]
    return plistlib.loads(recv_exact(sock, length))


def send_plist(sock, obj, binary=False):
    fmt = plistlib.FMT_BINARY if binary else plistlib.FMT_XML
    data = plistlib.dumps(obj, fmt=fmt, sort_keys=False)
    sock.sendall(struct.pack(">I", len(data)) + data)


# ---- usbmuxd ----------------------------------------------------------------

def mux_reply(sock, tag, obj):
    body = plistlib.dumps(obj, fmt=plistlib.FMT_XML)
    sock.sendall(struct.pack("<IIII", 16 + len(body), 1, 8, tag) + body)


def device_entry():
    return {
        "DeviceID": 1,
        "MessageType": "Attached",
        "Properties": {
            "ConnectionType": "USB",
            "DeviceID": 1,
            "LocationID": 0x14100000,
            "ProductID": 0x12A8,
            "SerialNumber": ARGS.udid,
        },
    }


def serve_mux(sock):
    try:
        while True:
            header = recv_exact(sock, 16)
            length, _version, _kind, tag = struct.unpack("<IIII", header)
            if length < 16 or length > 1 << 20:
                return
            request = plistlib.loads(recv_exact(sock, length - 16))
            kind = request.get("MessageType")
            log("mux", kind)
            if kind == "ListDevices":
                devices = [] if STATE["detached"] else [device_entry()]
                mux_reply(sock, tag, {"DeviceList": devices})
            elif kind == "ListListeners":
                mux_reply(sock, tag, {"ListenerList": []})
            elif kind == "ReadBUID":
                mux_reply(sock, tag, {"BUID": PAIR["SystemBUID"]})
            elif kind == "ReadPairRecord":
                data = plistlib.dumps(PAIR, fmt=plistlib.FMT_XML)
                mux_reply(sock, tag, {"PairRecordData": data})
            elif kind in ("SavePairRecord", "DeletePairRecord"):
                mux_reply(sock, tag, {"MessageType": "Result", "Number": 0})
            elif kind == "Listen":
                mux_reply(sock, tag, {"MessageType": "Result", "Number": 0})
                if not STATE["detached"]:
                    attached = dict(device_entry())
                    body = plistlib.dumps(attached, fmt=plistlib.FMT_XML)
                    sock.sendall(struct.pack("<IIII", 16 + len(body), 1, 8, 0) + body)
                while sock.recv(4096):
                    pass
                return
            elif kind == "Connect":
                port = socket.ntohs(int(request.get("PortNumber", 0)) & 0xFFFF)
                handler = service_for_port(port)
                if STATE["detached"] or request.get("DeviceID") != 1:
                    mux_reply(sock, tag, {"MessageType": "Result", "Number": 2})
                    return
                if handler is None:
                    mux_reply(sock, tag, {"MessageType": "Result", "Number": 3})
                    return
                mux_reply(sock, tag, {"MessageType": "Result", "Number": 0})
                handler(sock)
                return
            else:
                mux_reply(sock, tag, {"MessageType": "Result", "Number": 1})
    except (EOFError, OSError, ssl.SSLError, plistlib.InvalidFileException, ValueError) as e:
        log("mux connection ended:", repr(e))
    finally:
        try:
            sock.close()
        except OSError:
            pass


# ---- Services and their ports ----------------------------------------------

SERVICES = {}  # port -> (name, ssl)
SERVICE_LOCK = threading.Lock()
NEXT_PORT = [FIRST_SERVICE_PORT]
SERVICE_HANDLERS = {}


def service_for_port(port):
    if port == LOCKDOWN_PORT:
        return serve_lockdown
    with SERVICE_LOCK:
        entry = SERVICES.get(port)
    if entry is None:
        return None
    name = entry
    return SERVICE_HANDLERS.get(name)


def start_service(name):
    with SERVICE_LOCK:
        port = NEXT_PORT[0]
        NEXT_PORT[0] += 1
        SERVICES[port] = name
    return port


def device_values():
    values = {
        "BuildVersion": ARGS.build,
        "DeviceClass": "iPhone",
        "DeviceName": ARGS.name,
        "ProductType": "iPhone10,4" if not ios_below(10) else "iPhone7,2",
        "ProductVersion": ARGS.ios,
        "SerialNumber": "F2LSIMULATOR",
        "UniqueDeviceID": ARGS.udid,
        "PhoneNumber": "+1 (555) 010-0199",
        "InternationalMobileEquipmentIdentity": "350000000000001",
        "IntegratedCircuitCardIdentity": "8901000000000000001",
        "CPUArchitecture": "arm64",
        "HardwareModel": "D201AP",
        "ProductName": "iPhone OS",
        "DevicePublicKey": DEVICE_PUBLIC_KEY,
        "WiFiAddress": "00:11:22:33:44:55",
        "ActivationState": "Activated",
        "PasswordProtected": False,
    }
    return values


def ios_major():
    try:
        return int(ARGS.ios.split(".")[0])
    except ValueError:
        return 12


def ios_below(major):
    return ios_major() < major


def tls_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(ARGS.cert, ARGS.key)
    context.verify_mode = ssl.CERT_NONE
    try:
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
    except ssl.SSLError:
        pass
    try:
        context.minimum_version = ssl.TLSVersion.TLSv1
        if ios_below(10):
            context.maximum_version = ssl.TLSVersion.TLSv1
    except (ValueError, AttributeError):
        pass
    return context


def serve_lockdown(raw):
    channel = raw
    tls = None
    while True:
        try:
            request = recv_plist(channel)
        except (EOFError, OSError, ssl.SSLError):
            return
        name = request.get("Request")
        log("lockdown", name, request.get("Domain"), request.get("Key"), request.get("Service"))
        reply = {"Request": name}
        if name == "QueryType":
            reply["Type"] = "com.apple.mobile.lockdown"
        elif name == "GetValue":
            domain = request.get("Domain")
            key = request.get("Key")
            if domain is None:
                values = device_values()
                if ARGS.name_bytes:
                    values["DeviceName"] = "N" * len(bytes.fromhex(ARGS.name_bytes))
                elif ARGS.name_escaped:
                    values["DeviceName"] = ARGS.name_escaped.encode().decode("unicode_escape")
            elif domain == "com.apple.mobile.backup":
                values = {"WillEncrypt": STATE["willEncrypt"], "RequiresEncryption": False}
            elif domain == "com.apple.iTunes":
                values = {"MinITunesVersion": "10.0.1"}
            else:
                values = None
            if domain is not None:
                reply["Domain"] = domain
            if key is not None:
                reply["Key"] = key
            if values is None:
                reply["Error"] = "MissingValue"
            elif key is None:
                reply["Value"] = values
            elif key in values:
                reply["Value"] = values[key]
            else:
                reply["Error"] = "MissingValue"
        elif name == "ValidatePair":
            pass
        elif name == "StartSession":
            if request.get("HostID") != PAIR["HostID"]:
                reply["Error"] = "InvalidHostID"
                send_plist(channel, reply)
                continue
            reply["SessionID"] = "5A5E55D1-0000-4000-8000-000000000001"
            reply["EnableSessionSSL"] = True
            send_plist(channel, reply)
            try:
                tls = tls_context().wrap_socket(raw, server_side=True)
            except (ssl.SSLError, OSError) as e:
                log("TLS handshake failed:", repr(e))
                return
            channel = tls
            continue
        elif name == "StopSession":
            send_plist(channel, reply | {"Result": "Success"})
            if tls is not None:
                try:
                    channel = tls.unwrap()
                except (ssl.SSLError, OSError):
                    return
                tls = None
            continue
        elif name == "StartService":
            service = request.get("Service")
            if service not in SERVICE_HANDLERS:
                reply["Error"] = "InvalidService"
            elif service == "com.apple.mobilebackup2" and "EscrowBag" not in request and not ARGS.no_escrow_ok:
                reply["Error"] = "EscrowLocked"
            else:
                reply["Service"] = service
                reply["Port"] = start_service(service)
                reply["EnableServiceSSL"] = False
        elif name == "Goodbye":
            reply["Result"] = "Success"
            try:
                send_plist(channel, reply)
            except OSError:
                pass
            return
        elif name in ("SetValue", "EnterRecovery", "Pair"):
            reply["Error"] = "NotSupported" if name != "SetValue" else None
            if reply["Error"] is None:
                del reply["Error"]
        else:
            reply["Error"] = "UnknownRequest"
        try:
            if ARGS.name_bytes and name == "GetValue":
                send_raw_name_reply(channel, reply)
            elif ARGS.name_escaped and name == "GetValue":
                # Binary: a name with a NUL travels as a UTF-16 string there.
                send_plist(channel, reply, binary=True)
            else:
                send_plist(channel, reply)
        except OSError:
            return


def send_raw_name_reply(sock, reply):
    """A binary reply whose DeviceName holds the bytes of --name-bytes as they
    are (a real device may send a name that is not UTF-8, or holds a NUL)."""
    raw = bytes.fromhex(ARGS.name_bytes)
    data = plistlib.dumps(reply, fmt=plistlib.FMT_BINARY, sort_keys=False)
    data = data.replace(("N" * len(raw)).encode(), raw, 1)
    sock.sendall(struct.pack(">I", len(data)) + data)


# ---- Notification proxy -----------------------------------------------------

def serve_notification_proxy(sock):
    if ARGS.fault == "cancel":
        def cancel_later():
            time.sleep(1.0)
            try:
                send_plist(sock, {"Command": "RelayNotification",
                                  "Name": "com.apple.itunes-client.syncCancelRequest"})
            except OSError:
                pass
        threading.Thread(target=cancel_later, daemon=True).start()
    while True:
        try:
            message = recv_plist(sock)
        except (EOFError, OSError):
            return
        command = message.get("Command")
        if command == "PostNotification":
            record("notificationsPosted", message.get("Name"))
        elif command == "Shutdown":
            try:
                send_plist(sock, {"Command": "ProxyDeath"})
            except OSError:
                pass
            return


# ---- AFC ---------------------------------------------------------------------

AFC_MAGIC = b"CFA6LPAA"
AFC_STATUS, AFC_DATA, AFC_GET_FILE_INFO, AFC_FILE_OPEN = 0x01, 0x02, 0x0A, 0x0D
AFC_FILE_OPEN_RES, AFC_FILE_READ, AFC_FILE_CLOSE, AFC_FILE_LOCK = 0x0E, 0x0F, 0x14, 0x1B


def afc_send(sock, packet, operation, payload):
    header = AFC_MAGIC + struct.pack("<QQQQ", 40 + len(payload), 40, packet, operation)
    sock.sendall(header + payload)


def serve_afc(sock):
    handles = {}
    next_handle = [1]
    while True:
        try:
            header = recv_exact(sock, 40)
        except (EOFError, OSError):
            return
        if header[:8] != AFC_MAGIC:
            return
        entire, this, packet, operation = struct.unpack("<QQQQ", header[8:])
        body = recv_exact(sock, entire - 40) if entire > 40 else b""
        if operation == AFC_GET_FILE_INFO:
            afc_send(sock, packet, AFC_STATUS, struct.pack("<Q", 8))
        elif operation == AFC_FILE_OPEN:
            path = body[8:].split(b"\0")[0].decode()
            if path == "/com.apple.itunes.lock_sync":
                handle = next_handle[0]
                next_handle[0] += 1
                handles[handle] = path
                afc_send(sock, packet, AFC_FILE_OPEN_RES, struct.pack("<Q", handle))
            else:
                afc_send(sock, packet, AFC_STATUS, struct.pack("<Q", 8))
        elif operation == AFC_FILE_READ:
            afc_send(sock, packet, AFC_DATA, b"")
        elif operation in (AFC_FILE_CLOSE, AFC_FILE_LOCK):
            afc_send(sock, packet, AFC_STATUS, struct.pack("<Q", 0))
        else:
            afc_send(sock, packet, AFC_STATUS, struct.pack("<Q", 0))


# ---- The phone's files ---------------------------------------------------------

def phone_files():
    """(domain, relativePath, fileID, stored path in --phone) of every file."""
    files = []
    db = os.path.join(ARGS.phone, "Manifest.db")
    if not os.path.exists(db):
        return files
    connection = sqlite3.connect("file:" + db + "?mode=ro", uri=True)
    try:
        rows = connection.execute("SELECT fileID, domain, relativePath, flags FROM Files").fetchall()
    finally:
        connection.close()
    for file_id, domain, relative, flags in rows:
        if flags not in (1, None):
            continue
        for candidate in (os.path.join(ARGS.phone, file_id[:2], file_id),
                          os.path.join(ARGS.phone, file_id)):
            if os.path.isfile(candidate):
                files.append((domain, relative, file_id, candidate))
                break
    return files


def mbdb_string(text):
    if text is None or text == "":
        return b"\xff\xff"
    data = text.encode()
    return struct.pack(">H", len(data)) + data


def make_mbdb(files):
    out = bytearray(b"mbdb\x05\x00")
    now = int(time.time())
    for domain, relative, _file_id, path in files:
        size = os.path.getsize(path)
        out += mbdb_string(domain) + mbdb_string(relative) + mbdb_string(None)
        out += mbdb_string(None) + mbdb_string(None)
        out += struct.pack(">HQIIIIIQBB", 0o100644, 0, 501, 501, now, now, now, size, 4, 0)
    return bytes(out)


def make_manifest_db(files, path):
    if os.path.exists(path):
        os.remove(path)
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, "
                       "relativePath TEXT, flags INTEGER, file BLOB)")
    connection.executemany("INSERT INTO Files VALUES (?, ?, ?, 1, NULL)",
                           [(f, d, r) for d, r, f, _p in files])
    connection.commit()
    connection.close()


# ---- mobilebackup2 / DeviceLink ----------------------------------------------

class Host:
    def __init__(self, sock):
        self.sock = sock

    def send(self, array):
        send_plist(self.sock, array, binary=True)

    def receive(self):
        return recv_plist(self.sock)

    def raw(self, data):
        self.sock.sendall(data)

    def status(self):
        """Reads the host's DLMessageStatusResponse and records its code."""
        reply = self.receive()
        if not isinstance(reply, list) or not reply or reply[0] != "DLMessageStatusResponse":
            raise ValueError("expected a status response, got %r" % (reply,))
        code = reply[1] if len(reply) > 1 else 0
        if code >= 1 << 63:
            code -= 1 << 64
        record("statusCodes", code)
        record("statusTexts", reply[2] if len(reply) > 2 else "")
        return reply


def name_frame(text):
    data = text.encode()
    return struct.pack(">I", len(data)) + data


def send_file_blocks(host, path, cut_after=None):
    sent = 0
    with open(path, "rb") as f:
        while True:
            chunk = f.read(BLOCK)
            if not chunk:
                break
            if cut_after is not None and sent + len(chunk) > cut_after:
                host.raw(struct.pack(">IB", len(chunk) + 1, 0x0C) + chunk[: len(chunk) // 2])
                raise ConnectionAbortedError("simulated unplug")
            host.raw(struct.pack(">IB", len(chunk) + 1, 0x0C) + chunk)
            sent += len(chunk)
    host.raw(struct.pack(">IB", 1, 0x00))


def upload(host, items, progress):
    """items: (device name, host path, local file or bytes)."""
    host.send(["DLMessageUploadFiles", {}, float(progress), 0])
    for index, (device_name, host_path, content) in enumerate(items):
        host.raw(name_frame(device_name) + name_frame(host_path))
        if isinstance(content, bytes):
            if content:
                host.raw(struct.pack(">IB", len(content) + 1, 0x0C) + content)
            host.raw(struct.pack(">IB", 1, 0x00))
        else:
            cut = None
            if ARGS.fault == "disconnect" and index == len(items) // 2:
                cut = 10
            send_file_blocks(host, content, cut_after=cut)
    host.raw(struct.pack(">I", 0))
    host.status()


def run_backup(host, request):
    udid = ARGS.udid
    flat = ios_below(10)
    files = phone_files()
    host.send(["DLMessageGetFreeDiskSpace"])
    host.status()
    host.send(["DLContentsOfDirectory", udid])
    host.status()
    host.send(["DLMessageCreateDirectory", udid + "/Snapshot"])
    host.status()
    if ARGS.fault == "silent":
        log("going silent")
        time.sleep(3600)
        return
    if ARGS.fault == "stall":
        log("stalling the backup")
        return
    if ARGS.fault == "dotdot":
        host.send(["DLMessageCreateDirectory", udid + "/../outside-dir"])
        host.status()
        upload(host, [("evil", udid + "/../../evil.txt", b"written outside the root"),
                      ("evil2", "/tmp/retrivo-absolute-evil.txt", b"absolute")], 2.0)
        host.send(["DLMessageMoveItems", {udid + "/Snapshot": "../moved-outside"}, {}, 3.0])
        host.status()
        host.send(["DLMessageRemoveItems", ["../" + os.path.basename(ARGS.sentinel or "x")], {}, 3.0])
        host.status()
    prefixes = sorted({f[2][:2] for f in files})
    if not flat:
        for prefix in prefixes:
            host.send(["DLMessageCreateDirectory", udid + "/Snapshot/" + prefix])
            host.status()
    items = []
    for domain, relative, file_id, path in files:
        target = file_id if flat else file_id[:2] + "/" + file_id
        items.append((domain + "/" + relative, udid + "/Snapshot/" + target, path))
    # Batches of up to 8 files, progress rising to 90.
    batches = [items[i:i + 8] for i in range(0, len(items), 8)] or [[]]
    for number, batch in enumerate(batches):
        progress = 5.0 + 85.0 * (number + 1) / len(batches)
        if batch:
            upload(host, batch, progress)
        if ARGS.fault == "processerror" and number == len(batches) // 2:
            host.send(["DLMessageProcessMessage",
                       {"ErrorCode": 105,
                        "ErrorDescription": "Insufficient free disk space on drive to backup",
                        "Content": ""}])
            return
    status = plistlib.dumps({"SnapshotState": "finished", "IsFullBackup": True,
                             "UUID": "5A5E55D1-0000-4000-8000-00000000BACC",
                             "Version": "3.3", "BackupState": "new"}, fmt=plistlib.FMT_BINARY)
    manifest_plist = plistlib.dumps({"IsEncrypted": False, "Version": "10.0",
                                     "Lockdown": {"ProductVersion": ARGS.ios,
                                                  "UniqueDeviceID": udid,
                                                  "DeviceName": ARGS.name}},
                                    fmt=plistlib.FMT_BINARY)
    finals = [("Manifest.plist", udid + "/Snapshot/Manifest.plist", manifest_plist)]
    if flat:
        finals.append(("Manifest.mbdb", udid + "/Snapshot/Manifest.mbdb", make_mbdb(files)))
    else:
        scratch = os.path.join(ARGS.workdir, "Manifest.db")
        make_manifest_db(files, scratch)
        with open(scratch, "rb") as f:
            finals.append(("Manifest.db", udid + "/Snapshot/Manifest.db", f.read()))
    upload(host, finals, 95.0)
    moves = {udid + "/Snapshot/" + name: udid + "/" + name
             for name in (["Manifest.plist", "Manifest.mbdb" if flat else "Manifest.db"] +
                          ([] if flat else prefixes))}
    if flat:
        for _d, _r, file_id, _p in files:
            moves[udid + "/Snapshot/" + file_id] = udid + "/" + file_id
    host.send(["DLMessageMoveItems", moves, {}, 97.0])
    host.status()
    host.send(["DLMessageRemoveItems", [udid + "/Snapshot"], {}, 98.0])
    host.status()
    upload(host, [("Status.plist", udid + "/Status.plist", status)], 99.0)
    host.send(["DLMessageProcessMessage", {"ErrorCode": 0, "ErrorDescription": "",
                                           "Content": ""}])


def change_password(host, request):
    old = request.get("OldPassword")
    new = request.get("NewPassword")
    record("changePassword", {"old": old is not None, "new": new is not None,
                              "oldRight": old == ARGS.password,
                              "newRight": new == ARGS.password})
    if old is not None and new is None:           # switch off
        if not STATE["willEncrypt"]:
            error = (210, "Backup encryption is not enabled")
        elif old != ARGS.password:
            error = (207, "The password is incorrect")
        else:
            STATE["willEncrypt"] = False
            error = (0, "")
    elif new is not None and old is None:          # switch on
        if STATE["willEncrypt"]:
            error = (211, "Backup encryption is already enabled")
        elif ARGS.fault == "reencryptfail":
            error = (212, "Could not set the backup password")
        else:
            STATE["willEncrypt"] = True
            error = (0, "")
    else:
        error = (0, "") if old == ARGS.password else (207, "The password is incorrect")
    save_state()
    host.send(["DLMessageProcessMessage", {"ErrorCode": error[0],
                                           "ErrorDescription": error[1]}])


def serve_mobilebackup2(sock):
    host = Host(sock)
    try:
        host.send(["DLMessageVersionExchange", 300, 0])
        answer = host.receive()
        if not (isinstance(answer, list) and len(answer) >= 2 and answer[1] == "DLVersionsOk"):
            return
        host.send(["DLMessageDeviceReady"])
        while True:
            message = host.receive()
            if not isinstance(message, list) or not message:
                return
            if message[0] == "DLMessageDisconnect":
                return
            if message[0] != "DLMessageProcessMessage" or len(message) < 2:
                continue
            request = message[1]
            name = request.get("MessageName")
            record("requests", name)
            log("mobilebackup2", name)
            if name == "Hello":
                host.send(["DLMessageProcessMessage",
                           {"MessageName": "Response", "ErrorCode": 0, "ProtocolVersion": 2.1}])
            elif name == "Backup":
                try:
                    run_backup(host, request)
                except ConnectionAbortedError:
                    STATE["detached"] = True
                    save_state()
                    sock.close()
                    return
            elif name == "ChangePassword":
                change_password(host, request)
            else:
                host.send(["DLMessageProcessMessage",
                           {"ErrorCode": 1, "ErrorDescription": "Not supported"}])
    except (EOFError, OSError, ValueError, plistlib.InvalidFileException) as e:
        log("mobilebackup2 ended:", repr(e))


SERVICE_HANDLERS.update({
    "com.apple.mobile.notification_proxy": serve_notification_proxy,
    "com.apple.afc": serve_afc,
    "com.apple.mobilebackup2": serve_mobilebackup2,
})


# ---- Start-up ------------------------------------------------------------------

PAIR = {}
DEVICE_PUBLIC_KEY = b""


def main():
    global ARGS, PAIR, DEVICE_PUBLIC_KEY
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--pair-record", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--public-key", default=None)
    parser.add_argument("--phone", default="")
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--udid", default="00008030-001A2B3C4D5E6F70")
    parser.add_argument("--name", default="Test iPhone")
    parser.add_argument("--name-bytes", default="", help="device name as raw bytes, in hex")
    parser.add_argument("--name-escaped", default="",
                        help="device name with Python escapes (\\x00, \\u00e9), sent in binary")
    parser.add_argument("--ios", default="12.4")
    parser.add_argument("--build", default="16G77")
    parser.add_argument("--fault", default="none")
    parser.add_argument("--password", default="")
    parser.add_argument("--state", default="")
    parser.add_argument("--sentinel", default="")
    parser.add_argument("--no-escrow-ok", action="store_true")
    parser.add_argument("--verbose", action="store_true")
    ARGS = parser.parse_args()
    with open(ARGS.pair_record, "rb") as f:
        PAIR = plistlib.load(f)
    if ARGS.public_key:
        with open(ARGS.public_key, "rb") as f:
            DEVICE_PUBLIC_KEY = f.read()
    STATE["willEncrypt"] = ARGS.fault in ("encrypting", "reencryptfail") or bool(ARGS.password)
    save_state()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", ARGS.port))
    listener.listen(64)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve_mux, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
