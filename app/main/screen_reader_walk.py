#!/usr/bin/python3
"""A screen reader's walk of running programs over AT-SPI, through the accessibility interface alone.

Arguments: the development server's address, then the process ids of three programs on one desktop, each with a
configuration of its own. The first registers a new account through its e-mail form (whose mode reads as radio
buttons, the selected one checked), the others sign in to it through theirs; on the first, every switch (the
device page's and each settings tab's) reports its state and follows a toggle, nothing in a hidden window or a
closed pop-up reads as showing, the windows read as frames named by their titles, and the three device cards are
read in the order they are drawn. Prints what it checked; exits 1 with the reason at the first failure.
"""
import sys

import pyatspi

from atspi_walk import act, checked, fail, nodes, program, sensitive, shown, showing, sign_in_form, the, wait


def no_hidden_showing(app, where):
    """Nothing reads as showing under something that does not show (a hidden window, a closed pop-up)."""
    def walk(node, parent_shows):
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is None:
                continue
            shows = showing(child)
            if shows and not parent_shows:
                fail(f"{where}: {child.getRoleName()} {child.name!r} shows inside something hidden")
            walk(child, shows)
    walk(app, True)
    print(f"ok: {where}: nothing inside a hidden window or pop-up reads as showing", flush=True)


def switches_follow_toggles(app, where, left_alone=()):
    boxes = shown(app, pyatspi.ROLE_CHECK_BOX)
    if not boxes:
        fail(f"{where}: no switch reads as a check box")
    for box in boxes:
        before = checked(box)
        if box.name in left_alone or not sensitive(box):
            print(f"ok: {where}: {box.name} reads {'on' if before else 'off'}", flush=True)
            continue
        act(box, "Toggle")
        wait(f"{where}: {box.name} reads {'off' if before else 'on'} after a toggle", lambda: checked(box) != before)
        act(box, "Toggle")
        wait(f"{where}: {box.name} reads {'on' if before else 'off'} again", lambda: checked(box) == before)
        print(f"ok: {where}: {box.name} reads {'on' if before else 'off'} and follows a toggle", flush=True)


def cards_in_drawn_order(app, count):
    """The device cards (the children of the cards' column) in reading order, against their places on screen."""
    def column():
        for node in nodes(app):
            kids = [node.getChildAtIndex(i) for i in range(node.childCount)]
            cards = [k for k in kids if k is not None and showing(k) and k.getRole() == pyatspi.ROLE_FILLER and
                     any(n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "查看设备详情与备注名" for n in nodes(k))]
            if len(cards) == len(kids) and len(cards) == count:
                return cards
        return None
    cards = wait(f"{count} device cards in one column", column)
    tops = [card.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y for card in cards]
    if tops != sorted(tops):
        fail(f"the cards are read in the order {tops}, not top to bottom")
    print(f"ok: the {count} cards are read top to bottom ({tops})", flush=True)


def windows_are_frames(app):
    """The program's windows read as frames named by their titles, so that a screen reader announces them."""
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    named = sorted(w.name for w in windows if w is not None and w.getRole() == pyatspi.ROLE_FRAME)
    if "ZVRemote 远程控制" not in named or not any(name.startswith("ZVRemote 设置 · ") for name in named):
        fail(f"the windows read as {[(w.getRoleName(), w.name) for w in windows if w is not None]}")
    print(f"ok: the windows read as frames {named}", flush=True)


SERVER = sys.argv[1]
first, *others = [program(int(pid)) for pid in sys.argv[2:]]

windows_are_frames(first)

no_hidden_showing(first, "signed out")
sign_in_form(first, SERVER, register=True)
for other in others:
    sign_in_form(other, SERVER, register=False)

switches_follow_toggles(first, "device page")
no_hidden_showing(first, "device page, settings hidden")
act(the(first, pyatspi.ROLE_PUSH_BUTTON, "偏好设置"), "Press")
# The client lock asks for a security password first; its state is read, not turned.
for tab in ("常规", "安全"):
    act(the(first, pyatspi.ROLE_PUSH_BUTTON, tab), "Press")
    wait(f"the {tab} tab shows", lambda: any(n.name == tab for n in shown(first, pyatspi.ROLE_FILLER)))
    switches_follow_toggles(first, tab, left_alone=("客户端锁定",))
    no_hidden_showing(first, f"settings tab {tab}")

cards_in_drawn_order(first, 1 + len(others))
print("done", flush=True)
