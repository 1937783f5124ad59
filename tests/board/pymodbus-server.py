#!/usr/bin/python3
# A Modbus TCP server of an independent implementation (pymodbus) for the rig's tests:
# coils 0 to 7, holding registers 0 to 9 and input registers 0 to 9 holding 100 + i.
# Usage: pymodbus-server.py PORT; serves 127.0.0.1 until killed.
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

logging.disable(logging.CRITICAL)
store = ModbusSlaveContext(
    di=ModbusSequentialDataBlock(0, [0] * 8),
    co=ModbusSequentialDataBlock(0, [0] * 8),
    hr=ModbusSequentialDataBlock(0, [0] * 10),
    ir=ModbusSequentialDataBlock(0, [100 + i for i in range(10)]),
    zero_mode=True,
)
StartTcpServer(context=ModbusServerContext(slaves=store, single=True), address=("127.0.0.1", int(sys.argv[1])))
