"""A loopback port for the program under test to listen on."""
import random
import socket


def free_port():
    # Below the range the system hands out to clients (many run here), so that no client's
    # port takes it before the program binds it on every address.
    while True:
        port = random.randint(20000, 32000)
        with socket.socket() as s:
            try:
                s.bind(("0.0.0.0", port))
                return port
            except OSError:
                pass
