#!/usr/bin/python3
"""An FTP server on 127.0.0.1 for the send tests.

Usage: ftp_server.py ROOT PORT USER PASSWORD BYTES_PER_SECOND PERM. Serves ROOT to USER with
PASSWORD and pyftpdlib's rights PERM, taking uploads at BYTES_PER_SECOND (0: no limit). Writes ROOT/../ready once
listening and appends each command it receives to ROOT/../commands. Refuses (550) to store or
rename to a name matching a line of ROOT/../deny (fnmatch patterns, read at each command), so a
test can refuse one document and then accept it again. Stops when its standard input closes."""
import fnmatch
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
parent = os.path.dirname(os.path.abspath(root))

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm=sys.argv[6])


class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        with open(os.path.join(parent, "commands"), "a") as f:
            f.write(cmd + ("" if cmd == "PASS" else " " + arg if arg else "") + "\n")
        if cmd in ("STOR", "RNTO") and self.denied(arg):
            self.respond("550 Not allowed for this name.")
            return
        return super().pre_process_command(line, cmd, arg)

    def denied(self, name):
        try:
            with open(os.path.join(parent, "deny")) as f:
                patterns = [p for p in f.read().split("\n") if p]
        except OSError:
            return False
        return any(fnmatch.fnmatchcase(name, p) for p in patterns)


Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0  # answer a wrong password at once
if int(sys.argv[5]) > 0:
    class Slow(ThrottledDTPHandler):
        read_limit = int(sys.argv[5])
    Handler.dtp_handler = Slow

import logging
logging.basicConfig(level=logging.CRITICAL)
server = FTPServer(("127.0.0.1", port), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
open(os.path.join(parent, "ready"), "w").close()
sys.stdin.read()
server.close_all()
