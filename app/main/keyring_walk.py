#!/usr/bin/python3
"""The program as a user meets it on a desktop whose keyring is missing, refused, locked or unlocked, over AT-SPI.

Arguments: the development server's address, the program's process id, the notice about the keyring it must show
("" for none) and what the user does: "register" (a new account through the e-mail form) or "signed-in" (a start
that finds the sign-in kept, with no form). The device page is reached, the keyring's notice shows once (or none
shows), and no client lock comes up, as none was set. Exits 1 with the reason at the first failure.
"""
import sys

import pyatspi

from atspi_walk import fail, nodes, program, sign_in_form, the, wait

SERVER, PID, NOTICE, MODE = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
KEYRING_NOTICES = ("未找到系统密钥环", "系统密钥环已锁定")
LOCK_TITLE = "客户端已锁定"


def keyring_notices(app):
    """The texts of the notices about the keyring that show (the notice's row bears its text's name too)."""
    return [n.name for n in nodes(app) if n.getRole() == pyatspi.ROLE_LABEL and n.name.startswith(KEYRING_NOTICES)]


def no_lock(app, where):
    if any(n.name == LOCK_TITLE for n in nodes(app)):
        fail(f"{where}: the client lock shows, though none was set")
    print(f"ok: {where}: no client lock", flush=True)


app = program(PID)
if MODE == "register":
    sign_in_form(app, SERVER, register=True)
else:
    the(app, pyatspi.ROLE_CHECK_BOX, "允许远控")
    print("ok: signed in at the start, with no form", flush=True)
no_lock(app, "signed in")

# By now the keyring was asked: the sign-in was stored in it, or read from it.
if NOTICE:
    wait(f"the notice {NOTICE!r} shows once", lambda: keyring_notices(app) == [NOTICE])
    print(f"ok: the notice {NOTICE!r} shows once", flush=True)
elif keyring_notices(app):
    fail(f"a notice about the keyring shows: {keyring_notices(app)}")
else:
    print("ok: no notice about the keyring", flush=True)
no_lock(app, "after the notice")
print("done", flush=True)
