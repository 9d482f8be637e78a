#!/usr/bin/python3
"""A PLC stand-in for bobbin-panel --modbus: a Modbus TCP server (pymodbus) whose registers
hold what app/modbus_map.json maps, and, with --round, play the demo line's round in them:
a fault on screen 1104 appears and clears, a warning on 1105, the line bits, a high alarm
in the header; the curve value moves at every step.

It prints "listening on HOST:PORT" once it serves, and what the panel writes. Lines on
standard input steer it, for tests:

  set TABLE ADDRESS VALUE...   sets registers or bits (tables: coil, discrete, input, holding)
  exception CODE               answers every request with Modbus exception CODE; 0 ends that
  garble                       answers every request with a frame whose byte count is wrong
  silent                       answers no request
  normal                       answers as it should again
  quit                         ends
"""

import argparse
import asyncio
import logging
import random
import sys
import threading

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.pdu import ExceptionResponse
from pymodbus.server.async_io import ModbusTcpServer

SIZE = 2100
# The demo map's addresses (app/modbus_map.json).
CURVE, LINE_BITS = 0, 1
ALARMS = {(1104, 0): 10, (1105, 0): 12, (1107, 0): 14, (1108, 0): 16, (1109, 0): 18,
          (1102, 0): 20, (1106, 0): 22, (0, 2): 24, (0, 1): 26, (0, 0): 28}
PRESENT, NUMBER, MACHINE = 0, 40, 41
WRITES = {50: "Ch-1.intern<.hilfe_fehler>", 51: "Ch-1.intern<.aktuelle_maschine>",
          52: "Ch-1.intern<.bildname>", 60: "Ch-1.intern<.ocxname>", 70: "select"}
TABLES = {"coil": "c", "discrete": "d", "input": "i", "holding": "h"}


class Plc:
    def __init__(self, units):
        self.answer = "normal"
        self.code = 0
        self.slaves = {}
        for unit in units:
            self.slaves[unit] = ModbusSlaveContext(
                di=ModbusSequentialDataBlock(0, [0] * SIZE), co=ModbusSequentialDataBlock(0, [0] * SIZE),
                hr=ModbusSequentialDataBlock(0, [0] * SIZE), ir=ModbusSequentialDataBlock(0, [0] * SIZE),
                zero_mode=True)
        self.context = ModbusServerContext(slaves=self.slaves, single=False)
        self.first = self.slaves[units[0]]
        self.seen = {address: self.first.getValues(3, address, 8 if address in (52, 60) else 1) for address in WRITES}

    def set(self, table, address, values):
        self.first.setValues({"c": 1, "d": 2, "h": 3, "i": 4}[TABLES[table]], address, values)

    def manipulate(self, response):
        if self.answer == "normal" and response.function_code in (5, 6, 15, 16):
            table = "coil" if response.function_code in (5, 15) else "holding"
            print(f"wrote {table} {response.address} {getattr(response, 'count', 1)}", flush=True)
        if self.answer == "exception":
            failed = ExceptionResponse(response.function_code, self.code)
            failed.transaction_id = response.transaction_id
            failed.unit_id = response.unit_id
            return failed, False
        if self.answer == "garble":
            # A whole frame whose byte count (0) is not what the request asked.
            frame = bytes([response.transaction_id >> 8, response.transaction_id & 0xFF, 0, 0, 0, 3,
                           response.unit_id, response.function_code, 0])
            return frame, True
        if self.answer == "silent":
            return b"", True
        return response, False

    def report_writes(self):
        """Prints what the panel's writes hold now, where they changed since the last look."""
        for address, name in WRITES.items():
            width = 8 if address in (52, 60) else 1
            words = self.first.getValues(3, address, width)
            if self.seen.get(address) == words:
                continue
            self.seen[address] = words
            if width > 1:
                text = b"".join(word.to_bytes(2, "big") for word in words).rstrip(b"\0")
                print(f"written {name} = {text.decode('utf-8', 'replace')!r}", flush=True)
            else:
                print(f"written {name} = {words[0] - 65536 if words[0] > 32767 else words[0]}", flush=True)

    def step(self, number):
        """One step of the demo line's round."""
        step = number % 8
        if step in (0, 1):
            self.first.setValues(3, ALARMS[(1104, 0)], [1 - step, 0])
            self.first.setValues(3, ALARMS[(0, 0)], [1 - step, 0])
        elif step in (2, 3):
            self.first.setValues(3, ALARMS[(1105, 0)], [0, 3 - step])
            self.first.setValues(3, ALARMS[(0, 0)], [0, 3 - step])
        elif step in (4, 5):
            self.first.setValues(3, LINE_BITS, [3 if step == 4 else 0])
        elif step == 6:
            self.first.setValues(3, NUMBER, [17, 1])
            self.first.setValues(1, PRESENT, [1])
        else:
            self.first.setValues(1, PRESENT, [0])
        self.first.setValues(3, CURVE, [100 + random.randrange(50)])
        print(f"step {step}", flush=True)


def read_commands(plc, loop, stop):
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "set" and len(words) >= 4:
            plc.set(words[1], int(words[2]), [int(word) & 0xFFFF for word in words[3:]])
        elif words[0] == "exception" and len(words) == 2:
            plc.code = int(words[1])
            plc.answer = "exception" if plc.code else "normal"
        elif words[0] in ("garble", "silent", "normal"):
            plc.answer = words[0]
        elif words[0] == "quit":
            break
        else:
            print(f"unknown command: {line.strip()}", file=sys.stderr, flush=True)
            continue
        print(f"done {words[0]}", flush=True)
    loop.call_soon_threadsafe(stop.set_result, None)


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 takes a free one")
    parser.add_argument("--units", default="1", help="the unit ids it answers, as 1,2")
    parser.add_argument("--round", type=float, default=0, help="seconds between the steps of the demo round")
    parser.add_argument("--commands", action="store_true", help="read commands on standard input")
    args = parser.parse_args()
    # pymodbus says every client that goes as an error.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)

    plc = Plc([int(unit) for unit in args.units.split(",")])
    server = ModbusTcpServer(plc.context, address=(args.host, args.port), allow_reuse_address=True,
                             response_manipulator=plc.manipulate, defer_start=True)
    serving = asyncio.ensure_future(server.serve_forever())
    await server.serving
    host, port = server.server.sockets[0].getsockname()[:2]
    print(f"listening on {host}:{port}", flush=True)

    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    if args.commands:
        threading.Thread(target=read_commands, args=(plc, loop, stop), daemon=True).start()
    number = 0
    while not stop.done():
        await asyncio.wait([stop], timeout=args.round if args.round else 0.2)
        plc.report_writes()
        if args.round and not stop.done():
            plc.step(number)
            number += 1
    await server.server_close()
    serving.cancel()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
