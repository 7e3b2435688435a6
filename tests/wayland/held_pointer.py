#!/usr/bin/env python3
"""A pointer on the compositor's seat for as long as this runs, as a desktop with a mouse has.

A headless sway has no input devices, so its seat offers clients no pointer, and its own command for
moving the cursor (swaymsg seat seat0 cursor set X Y) then reaches nobody. This client adds a
virtual pointer (the wlroots virtual-pointer protocol, zwlr_virtual_pointer_manager_v1) and keeps
it, idle, until it is ended; the cursor moves through sway's command. Debian packages no tool that
keeps such a pointer: wtype is keyboard only, and wlroots' example client ends after one event.

It speaks the Wayland wire protocol directly (a header of object id, size and opcode, then 32-bit
arguments, strings padded to 4 bytes), with the requests' opcodes from the protocols' definitions:
wl_display.sync 0, get_registry 1; wl_registry.bind 0; the manager's create_virtual_pointer 0.
Prints "ready" once the compositor has the pointer.
"""
import os
import socket
import struct
import sys

DISPLAY, REGISTRY, SYNC, MANAGER, POINTER, SECOND_SYNC = 1, 2, 3, 4, 5, 6
MANAGER_INTERFACE = "zwlr_virtual_pointer_manager_v1"


def request(object_id, opcode, payload=b""):
    return struct.pack("=II", object_id, (8 + len(payload)) << 16 | opcode) + payload


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def events(connection):
    """Each event as (object id, opcode, arguments' bytes), until the compositor hangs up."""
    buffer = b""
    while True:
        while len(buffer) >= 8:
            object_id, size_opcode = struct.unpack_from("=II", buffer)
            size = size_opcode >> 16
            if len(buffer) < size:
                break
            yield object_id, size_opcode & 0xFFFF, buffer[8:size]
            buffer = buffer[size:]
        data = connection.recv(4096)
        if not data:
            return
        buffer += data


def fail_on_error(object_id, opcode, payload):
    if object_id == DISPLAY and opcode == 0:  # wl_display.error: object, code, message
        _, code, length = struct.unpack_from("=III", payload)
        sys.exit(f"held_pointer: the compositor refused: {code} {payload[12:12 + length - 1].decode()}")


def main():
    name = os.environ["WAYLAND_DISPLAY"]
    path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.connect(path)
    connection.sendall(request(DISPLAY, 1, struct.pack("=I", REGISTRY)) + request(DISPLAY, 0, struct.pack("=I", SYNC)))
    incoming = events(connection)
    manager = None
    for object_id, opcode, payload in incoming:
        fail_on_error(object_id, opcode, payload)
        if object_id == REGISTRY and opcode == 0:  # wl_registry.global: name, interface, version
            global_name, length = struct.unpack_from("=II", payload)
            if payload[8:8 + length - 1].decode() == MANAGER_INTERFACE:
                manager = global_name
        elif object_id == SYNC and opcode == 0:  # wl_callback.done: every global was announced
            break
    if manager is None:
        sys.exit(f"held_pointer: the compositor offers no {MANAGER_INTERFACE}")
    bind = struct.pack("=I", manager) + string(MANAGER_INTERFACE) + struct.pack("=II", 1, MANAGER)
    create = struct.pack("=II", 0, POINTER)  # no seat named: the compositor's own
    connection.sendall(request(REGISTRY, 0, bind) + request(MANAGER, 0, create) +
                       request(DISPLAY, 0, struct.pack("=I", SECOND_SYNC)))
    for object_id, opcode, payload in incoming:
        fail_on_error(object_id, opcode, payload)
        if object_id == SECOND_SYNC and opcode == 0:
            print("ready", flush=True)
            break
    # Idle until ended: the pointer goes with the connection.
    for object_id, opcode, payload in incoming:
        fail_on_error(object_id, opcode, payload)


if __name__ == "__main__":
    main()
