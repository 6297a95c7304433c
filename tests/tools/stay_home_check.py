#!/usr/bin/env python3
"""The stay-home guard (stay_home.cpp, its path the only argument) on each
way out it closes: every case runs in a process of its own with the guard
loaded and must be refused and recorded, naming what it reached. What stays
on the machine (loopback, local sockets, numeric addresses, mDNS in a
network namespace of loopback alone) must go through and leave no record.
"""
import fcntl
import os
import socket
import struct
import subprocess
import sys
import tempfile

guard = sys.argv[1]

# The C library's own entry points, reached through the global scope as a
# program's calls are, so that the guard stands in front of them.
LIBC = """
import ctypes, socket
libc = ctypes.CDLL(None, use_errno=True)
buffer = ctypes.create_string_buffer(1024)
entry = ctypes.create_string_buffer(64)
"""

# name: (what the process runs, what its record line must say)
REFUSED = {
    "getaddrinfo": ("socket.getaddrinfo('example.invalid', 80)", 'looked up "example.invalid"'),
    "gethostbyname": ("assert not libc.gethostbyname(b'example.invalid')", 'looked up "example.invalid"'),
    "gethostbyname2": ("assert not libc.gethostbyname2(b'example.invalid', socket.AF_INET6)",
                       'looked up "example.invalid"'),
    "gethostbyname_r": ("result = ctypes.c_void_p(1); error = ctypes.c_int()\n"
                        "libc.gethostbyname_r(b'example.invalid', entry, buffer, 1024, ctypes.byref(result),"
                        " ctypes.byref(error))\nassert not result.value",
                        'looked up "example.invalid"'),
    "gethostbyaddr": ("assert not libc.gethostbyaddr(socket.inet_aton('192.0.2.1'), 4, socket.AF_INET)",
                      "looked up the name of 192.0.2.1"),
    "getnameinfo": ("assert socket.getnameinfo(('192.0.2.1', 80), 0)[0] == '192.0.2.1'",
                    "looked up the name of 192.0.2.1"),
    "res_query": ("assert libc.res_query(b'example.invalid', 1, 1, buffer, 1024) == -1",
                  'looked up "example.invalid"'),
    "res_search": ("assert libc.res_search(b'example.invalid', 1, 1, buffer, 1024) == -1",
                   'looked up "example.invalid"'),
    "res_send": ("assert libc.res_send(buffer, 12, buffer, 1024) == -1", "sent a query to the name servers"),
    "connect over IPv4": ("socket.create_connection(('192.0.2.1', 9), timeout=2)", "connected to 192.0.2.1:9"),
    "connect over IPv6": ("socket.create_connection(('2001:db8::1', 9), timeout=2)",
                          "connected to [2001:db8::1]:9"),
    "connect to an IPv4-mapped address": ("s = socket.socket(socket.AF_INET6)\ns.settimeout(2)\n"
                                          "s.connect(('::ffff:192.0.2.1', 9))",
                                          "connected to [::ffff:192.0.2.1]:9"),
    "sendto": ("socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b'x', ('192.0.2.1', 9))",
               "sent to 192.0.2.1:9"),
    "sendmsg": ("socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendmsg([b'x'], [], 0, ('192.0.2.1', 9))",
                "sent to 192.0.2.1:9"),
}

ALLOWED = {
    "localhost looked up": "socket.getaddrinfo('localhost', 80)",
    "a numeric address read": "socket.getaddrinfo('192.0.2.1', 80, flags=socket.AI_NUMERICHOST)",
    "a connection on loopback": "server = socket.create_server(('127.0.0.1', 0))\n"
                                "socket.create_connection(server.getsockname(), timeout=2)",
    "a refusing loopback port": "try:\n    socket.create_connection(('127.255.9.1', 1), timeout=2)\n"
                                "except ConnectionRefusedError:\n    pass",
    "a datagram on loopback": "socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b'x', ('127.0.0.1', 9))",
    "a local socket": "a, b = socket.socketpair()\na.sendall(b'x')",
}

MDNS = ("s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('127.0.0.1'))\n"
        "s.sendto(b'x', ('224.0.0.251', 5353))")


def run(code, record, prefix=()):
    env = dict(os.environ, LD_PRELOAD=guard, ROOMWRIGHT_STAY_HOME_RECORD=record)
    try:
        return subprocess.run([*prefix, sys.executable, "-c", LIBC + code], env=env, capture_output=True,
                              text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess([], -1, "", "did not end within a minute")


def lines(record):
    try:
        with open(record) as file:
            return file.read().splitlines()
    except FileNotFoundError:
        return []


def has_network_interface():
    """Whether this process's network namespace has an interface but a
    loopback (/sys shows the namespace it was mounted in, not ours)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        for _, name in socket.if_nameindex():
            request = struct.pack("16sH14x", name.encode()[:15], 0)
            flags = struct.unpack("16sH14x", fcntl.ioctl(probe, 0x8913, request))[1]  # SIOCGIFFLAGS
            if not flags & 0x8:  # IFF_LOOPBACK
                return True
    return False


failures = []
folder = tempfile.mkdtemp()

refused = dict(REFUSED)
if has_network_interface():
    refused["mDNS beside a network"] = (MDNS, "sent to 224.0.0.251:5353")
else:
    print("SKIP: mDNS beside a network (this namespace has loopback alone)")
for number, (name, (code, said)) in enumerate(refused.items()):
    record = os.path.join(folder, f"refused-{number}")
    done = run(code, record)
    written = lines(record)
    if not any(said in line and "(pid " in line for line in written):
        failures.append(f"{name}: not recorded as \"{said}\" (record {written}, output {done.stderr.strip()!r})")
    elif done.returncode == 0 and "connect" in name:
        failures.append(f"{name}: the connection was made")

allowed = dict(ALLOWED)
if os.geteuid() == 0 and subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode == 0:
    allowed["mDNS in a namespace of loopback alone"] = (
        "import subprocess\n"
        "subprocess.run(['ip', 'link', 'set', 'lo', 'up', 'multicast', 'on'], check=True)\n" + MDNS,
        ("unshare", "--net"))
else:
    print("SKIP: mDNS in a namespace of loopback alone (no network namespace)")
for number, (name, case) in enumerate(allowed.items()):
    code, prefix = case if isinstance(case, tuple) else (case, ())
    record = os.path.join(folder, f"allowed-{number}")
    done = run(code, record, prefix)
    if done.returncode != 0 or lines(record):
        failures.append(f"{name}: stopped (exit {done.returncode}, record {lines(record)}, "
                        f"output {done.stderr.strip()!r})")

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print(f"the guard refused and recorded {len(refused)} ways out and let {len(allowed)} local ones through")
sys.exit(1 if failures else 0)
