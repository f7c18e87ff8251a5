"""A Modbus RTU slave of pymodbus on a serial device, as an independent peer of koravin-cli.

Usage: pymodbus_slave.py DEVICE SLAVE BAUD
Holding register i (0..99) holds i * 257 (both bytes differ, so byte order shows).
"""
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                 ModbusSlaveContext)
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer


def main():
    device, slave, baud = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    logging.basicConfig(level=logging.WARNING)
    registers = ModbusSequentialDataBlock(0, [(i * 257) & 0xFFFF for i in range(100)])
    store = ModbusSlaveContext(hr=registers, zero_mode=True)
    context = ModbusServerContext(slaves={slave: store}, single=False)
    StartSerialServer(context=context, framer=ModbusRtuFramer, port=device, baudrate=baud,
                      bytesize=8, parity="N", stopbits=1)


if __name__ == "__main__":
    main()
