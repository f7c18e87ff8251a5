"""pymodbus's Modbus TCP client reading holding registers 0..3 of each unit given, through a
gateway at 127.0.0.1:PORT, as an independent peer of koravin-sim's gateway.

Usage: pymodbus_gateway_client.py PORT UNIT...
Prints one line per unit: "<unit> 1 2 3 4" (the registers) or "<unit> exception <code>".
"""
import logging
import sys

from pymodbus.client import ModbusTcpClient


def main():
    port, units = int(sys.argv[1]), [int(u) for u in sys.argv[2:]]
    logging.basicConfig(level=logging.CRITICAL)
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=2, retries=0)
    if not client.connect():
        print("no connection")
        return 1
    for unit in units:
        reply = client.read_holding_registers(0, 4, slave=unit)
        if reply.isError():
            print(unit, "exception", getattr(reply, "exception_code", "none"))
        else:
            print(unit, *reply.registers)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
