"""Twisted's FTP server for the interop tests: anonymous logins, ROOT served read-only, on
127.0.0.1:PORT only (twistd's own "ftp" plugin listens on every address).

Usage: twisted_ftp_server.py ROOT PORT"""
import sys

from twisted.cred import checkers, portal
from twisted.internet import reactor
from twisted.protocols import ftp


def main():
    root, port = sys.argv[1], int(sys.argv[2])
    access = portal.Portal(ftp.FTPRealm(root), [checkers.AllowAnonymousAccess()])
    reactor.listenTCP(port, ftp.FTPFactory(access), interface="127.0.0.1")
    reactor.run()


if __name__ == "__main__":
    main()
