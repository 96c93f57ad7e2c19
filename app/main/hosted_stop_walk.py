"""A hosted session stopped from the host's main menu, on a desktop with no tray, over AT-SPI.

Arguments: the development server's address, then the process ids of the host's program and the viewer's, on one
desktop. The host registers a new account and the viewer signs in to it through their e-mail forms; the viewer
enters the host's desktop; the host's main menu then tells who controls it and offers "立即断开当前远控", which
ends the session: the viewer leaves its session screen for the device page (it does not keep the picture to
reconnect) and the host is free. Exits 1 with the reason at the first failure.
"""
import sys

import pyatspi

from atspi_walk import act, fail, nodes, popup_of, program, shown, sign_in_form, the, wait

SERVER, HOST, VIEWER = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
CONTROLLED = "正在被「"


def controlled(app):
    """The device page's line that says another device controls this one."""
    return [n for n in shown(app, pyatspi.ROLE_LABEL) if n.name.startswith(CONTROLLED)]


def in_session(viewer):
    """The session screen's toolbar shows (its 退出), and no device card's 进入桌面."""
    return bool(shown(viewer, pyatspi.ROLE_PUSH_BUTTON, "退出")) and not shown(viewer, pyatspi.ROLE_PUSH_BUTTON, "进入桌面")


host, viewer = program(HOST), program(VIEWER)
sign_in_form(host, SERVER, register=True)
sign_in_form(viewer, SERVER, register=False)

act(the(viewer, pyatspi.ROLE_PUSH_BUTTON, "进入桌面"), "Press")
wait("the host says it is controlled", lambda: controlled(host))
wait("the viewer shows the session", lambda: in_session(viewer))
print(f"ok: the viewer controls the host ({controlled(host)[0].name})", flush=True)

menu = popup_of(lambda: act(the(host, pyatspi.ROLE_PUSH_BUTTON, "菜单"), "Press"))
items = [n.name for n in nodes(menu) if n.getRole() == pyatspi.ROLE_MENU_ITEM]
if not any(name.startswith(CONTROLLED) and name.endswith("」远程连接") for name in items):
    fail(f"the main menu does not tell who controls the host: {items}")
act(the(menu, pyatspi.ROLE_MENU_ITEM, "立即断开当前远控"), "Press")

# A viewer that took the end for a network loss keeps its session screen and dials again.
wait("the viewer leaves the session for the device page",
     lambda: shown(viewer, pyatspi.ROLE_PUSH_BUTTON, "进入桌面") and not shown(viewer, pyatspi.ROLE_PUSH_BUTTON, "退出"))
wait("the host is free", lambda: not controlled(host))
print("ok: the stop from the main menu ended the session, and the viewer ended it for good", flush=True)
print("done", flush=True)
