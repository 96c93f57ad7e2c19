"""A session with a host on a Wayland desktop, over AT-SPI: the host registers a new account and the viewer signs in
to it through their e-mail forms, and the viewer enters the host's desktop.

Arguments: the development server's address, then the process ids of the host's program and the viewer's. Prints
"canvas X Y W H", where the viewer shows the host's picture on its display, once the session shows. Exits 1 with
the reason at the first failure.
"""
import sys

import pyatspi

from atspi_walk import act, fail, nodes, program, shown, sign_in_form, the, wait

SERVER, HOST, VIEWER = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
CONTROLLED = "正在被「"
CANVAS = "远程桌面画面"


def controlled(app):
    return [n for n in shown(app, pyatspi.ROLE_LABEL) if n.name.startswith(CONTROLLED)]


def canvas(viewer):
    found = [n for n in nodes(viewer) if n.name == CANVAS]
    return found[0] if len(found) == 1 else None


host, viewer = program(HOST), program(VIEWER)
sign_in_form(host, SERVER, register=True)
sign_in_form(viewer, SERVER, register=False)
act(the(viewer, pyatspi.ROLE_PUSH_BUTTON, "进入桌面"), "Press")
wait("the host says it is controlled", lambda: controlled(host))
picture = wait("the viewer shows the host's picture", lambda: canvas(viewer))
extents = picture.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
if extents.width <= 0 or extents.height <= 0:
    fail(f"the viewer's picture has no size: {extents.width}x{extents.height}")
print(f"canvas {extents.x} {extents.y} {extents.width} {extents.height}", flush=True)
