#!/usr/bin/python3
"""A scripted SCPI instrument on 127.0.0.1 for the tests: a supply with eight outputs and a
scanning meter whose channel 1NN reads output NN, on one raw socket (one line per command).

It answers *IDN?, *CLS, SYST:ERR?, CONF:VOLT:DC / ROUT:SCAN (@list), READ?, OUTP ON|OFF,(@n),
OUTP? (@n) and MEAS:VOLT? (@n); any other command goes to the error queue as -113. A test
changes its behaviour from any connection with "TEST:MODE <mode>" (replies OK):
  normal   as above
  stall    takes commands, answers no query
  drop     closes the connection at the next query
  garbage  answers every query with bytes that are no text
  refuse   refuses output switches (-221,"Settings conflict" in the error queue)
Every switch it takes is appended to the trace file (argument 2) as "OUTP n ON|OFF".

usage: scpi-instrument.py PORT TRACEFILE [VOLTS]
"""
import re
import socket
import sys
import threading

port, trace = int(sys.argv[1]), sys.argv[2]
volts = float(sys.argv[3]) if len(sys.argv) > 3 else 5.0
lock = threading.Lock()
outputs = [False] * 9
errors = []
scan = []
mode = ["normal"]


def channels(text):
    found = []
    for item in text.split(","):
        first, _, last = item.partition(":")
        found.extend(range(int(first), int(last or first) + 1))
    return found


def answer(line):
    """The reply to one command line, None for none, or a mode word."""
    upper = line.upper()
    with lock:
        if upper.startswith("TEST:MODE "):
            mode[0] = line.split()[1]
            return "OK"
        if mode[0] == "stall" and "?" in line:
            return "stall"
        if mode[0] == "drop" and "?" in line:
            return "drop"
        if mode[0] == "garbage" and "?" in line:
            return b"\x01\xfe\xff junk"
        if upper == "*IDN?":
            return "KADMOR,SCRIPTED-SCPI,0,1.0"
        if upper == "*CLS":
            errors.clear()
            return None
        if upper in ("SYST:ERR?", "SYSTEM:ERROR?"):
            return errors.pop(0) if errors else '+0,"No error"'
        m = re.fullmatch(r"(CONF:VOLT:DC|ROUT:SCAN) \(@([0-9:,]+)\)", upper)
        if m:
            scan[:] = channels(m.group(2))
            return None
        if upper == "READ?":
            return ",".join("%+.6E" % (volts if outputs[c % 100 % 9] else 0.0) for c in scan)
        m = re.fullmatch(r"OUTP (ON|OFF),\(@([1-8])\)", upper)
        if m:
            if mode[0] == "refuse":
                errors.append('-221,"Settings conflict"')
                return None
            n = int(m.group(2))
            outputs[n] = m.group(1) == "ON"
            with open(trace, "a") as f:
                f.write("OUTP %d %s\n" % (n, m.group(1)))
            return None
        m = re.fullmatch(r"OUTP\? \(@([1-8])\)", upper)
        if m:
            return "1" if outputs[int(m.group(1))] else "0"
        m = re.fullmatch(r"MEAS:VOLT\? \(@([1-8])\)", upper)
        if m:
            return "%+.6E" % (volts if outputs[int(m.group(1))] else 0.0)
        errors.append('-113,"Undefined header"')
        return None


def serve(conn):
    with conn:
        buffered = b""
        while True:
            try:
                data = conn.recv(4096)
            except OSError:  # the client went away mid-reply
                return
            if not data:
                return
            buffered += data
            while b"\n" in buffered:
                raw, buffered = buffered.split(b"\n", 1)
                reply = answer(raw.decode("ascii", "replace").strip())
                if reply == "drop":
                    return
                if reply is None or reply == "stall":
                    continue
                try:
                    conn.sendall((reply if isinstance(reply, bytes) else reply.encode()) + b"\n")
                except OSError:
                    return


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(8)
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
