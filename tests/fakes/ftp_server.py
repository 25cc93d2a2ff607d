#!/usr/bin/python3
"""A fake FTP server for the SDK's download tests, on 127.0.0.1 and a free port.

Prints the port on its first line of output, then serves until killed.
  --root DIR        the folder served (the account's home)
  --user/--password the one account; any other login is refused
  --refuse          refuse every login
  --silent          accept connections but never greet
  --cut N           end every file transfer after N bytes
  --throttle BPS    send file data at about BPS bytes a second
"""
import argparse
import logging
import socket
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, DTPHandler, ThrottledDTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="watch")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--cut", type=int, default=-1)
    parser.add_argument("--throttle", type=int, default=0)
    args = parser.parse_args()

    if args.silent:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        print(listener.getsockname()[1], flush=True)
        held = []
        while True:
            conn, _ = listener.accept()
            held.append(conn)  # never answers

    authorizer = DummyAuthorizer()
    if not args.refuse:
        authorizer.add_user(args.user, args.password, args.root, perm="elr")

    dtp = DTPHandler
    if args.throttle > 0:
        class Throttled(ThrottledDTPHandler):
            read_limit = args.throttle
            write_limit = args.throttle
        dtp = Throttled
    if args.cut >= 0:
        cut = args.cut

        class Cutting(dtp):
            def __init__(self, sock, cmd_channel):
                super().__init__(sock, cmd_channel)
                self._sent_so_far = 0

            def send(self, data):
                room = cut - self._sent_so_far
                if room <= 0:
                    self.close()
                    return 0
                data = data[:room]
                n = super().send(data)
                self._sent_so_far += n
                return n
        dtp = Cutting

    class Handler(FTPHandler):
        pass
    Handler.authorizer = authorizer
    Handler.dtp_handler = dtp
    Handler.passive_ports = None
    Handler.auth_failed_timeout = 0.05
    # File data goes through the handler's send, so a cut or a throttle applies to it.
    Handler.use_sendfile = False
    config_logging(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
